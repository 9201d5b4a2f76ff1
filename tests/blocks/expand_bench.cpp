// Expanding a list template over a few dozen items, as a template run from the command line does.
#include <benchmark/benchmark.h>

#include <string>

#include "blocks/template.h"
#include "yaml/yaml.h"

namespace {

const char* kTemplate = R"(name: shopping
positional: items
params:
  items: list
  title: {type: text, default: Shopping}
  style: {enum: [plain, boxed], default: plain, sets: {boxed: {frame: true}}}
blocks:
  - {type: header, title: "{{title}}"}
  - each: items
    as: it
    do:
      - {type: checklist, items: ["{{it}}"], if: it}
      - {type: text, text: !join [" · ", "{{it_n}}", "{{it}}"]}
  - {type: end, text: "Thanks {{title}}"}
)";

void BM_Expand(benchmark::State& state) {
    auto t = blocks::ParseTemplate(kTemplate, "bench");
    std::vector<std::string> words = {"--style", "boxed", "title=Today"};
    for (int i = 0; i < 40; ++i) words.push_back("item" + std::to_string(i));
    const yaml::NodePtr params = t->Args(words);
    for (auto _ : state) benchmark::DoNotOptimize(t->Expand(params));
}
BENCHMARK(BM_Expand);

}  // namespace
