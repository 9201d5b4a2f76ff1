#include "cli/run.h"
#include "http/http.h"

int main(int argc, char** argv) {
    // libcurl's global set-up is not thread-safe everywhere: done before any thread starts.
    http::Init();
    return cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
