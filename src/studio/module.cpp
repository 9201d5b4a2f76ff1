// The studio's one entry point when it is built as a module of the program (a shared object
// the front end opens when `scrivlet studio` starts): a C name, so the front end finds it
// without knowing how C++ names are spelt.
#include "studio/module.h"

#include "studio/studio.h"

extern "C" void scrivlet_studio_command(const studio::Options* o, const std::vector<std::string>* words,
                                        studio::FrontEnd* fe) {
    studio::Command(*o, *words, *fe);
}
