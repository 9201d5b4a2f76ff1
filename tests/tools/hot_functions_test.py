#!/usr/bin/python3
"""tools/hot-functions: which functions it takes from callgrind's output, the sections it names
for them (checked against the sections g++ gives them), their order, and that gold reads the
list it writes and lays the functions out by it."""
import os
import subprocess
import tempfile
import types
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The tool has no .py name to import it by: its text is run as a module of its own.
TOOL = os.path.join(ROOT, "tools", "hot-functions")
hf = types.ModuleType("hot_functions")
hf.__file__ = TOOL
with open(TOOL, encoding="utf-8") as f:
    exec(compile(f.read(), TOOL, "exec"), hf.__dict__)

# Callgrind's output shortened as it writes it: a name in full once, then "(id)"; functions
# and called functions share ids, as do objects and called objects.
CALLGRIND = """\
# callgrind format
version: 1
cmd:  /bin/prog validate small.yaml
events: Ir

ob=(1) /lib/libc.so.6
fl=(1) ???
fn=(1) memcpy
0 5
cob=(2) /bin/prog
cfi=(2) ???
cfn=(2) _ZN3cli10cmdVersionERNS_4OptsE
calls=1 0
0 10

ob=(2)
fl=(2) ???
fn=(3) main
0 3
cfn=(2)
calls=1 0
0 10
fn=(2)
0 10
cob=(1)
cfn=(4) strlen
calls=1 0
0 2
fn=(5) _ZN3cli5usageEv.cold
0 1
fn=(6) 0x0000000000401000
0 1
fn=(7) (below main)
0 1
fn=(8) _GLOBAL__sub_I__ZN3cli8kSummaryE
0 1
fn=(2)
0 4

ob=(1)
fn=(4)
0 2
ob=(9) /bin/prog2
fn=(10) _Z5otherv
0 1
"""


def run(*argv, cwd):
    subprocess.run(argv, cwd=cwd, check=True)


def function_sections(obj, cwd):
    """{function symbol: its section} of the object file OBJ, from objdump."""
    out = subprocess.run(["objdump", "-t", obj], cwd=cwd, check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 6 and parts[-4] == "F":
            found[parts[-1]] = parts[-3]
    return found


# Constructors and destructors (complete, base, deleting), a function with a cold part split
# off, and plain functions: the kinds whose section names differ from their symbols.
SOURCE = """\
#include <stdexcept>
#include <string>
struct Foo2 { Foo2(int); virtual ~Foo2(); int x; };
Foo2::Foo2(int v) : x(v) {}
Foo2::~Foo2() {}
__attribute__((noinline)) int alpha(int v) { return v * 3; }
__attribute__((noinline)) int beta(int v) { return v + 7; }
int check(int v) {
  if (__builtin_expect(v < 0, 0)) throw std::runtime_error("negative " + std::to_string(v));
  return v * 2;
}
int main(int argc, char**) { Foo2 f(argc); return alpha(argc) + beta(f.x) + check(argc); }
"""


class HotFunctions(unittest.TestCase):
    def test_takes_the_programs_named_functions_once(self):
        self.assertEqual(hf.executed_functions(CALLGRIND, "/bin/prog"),
                         ["_ZN3cli10cmdVersionERNS_4OptsE", "_ZN3cli5usageEv.cold"])
        self.assertEqual(hf.executed_functions(CALLGRIND, "/bin/prog2"), ["_Z5otherv"])
        self.assertEqual(hf.executed_functions(CALLGRIND, "/bin/none"), [])

    def test_section_names(self):
        cases = [
            ("_ZN3cli10cmdVersionERNS_4OptsE", [".text._ZN3cli10cmdVersionERNS_4OptsE"]),
            ("_ZN4Foo2C1Ei", [".text._ZN4Foo2C1Ei", ".text._ZN4Foo2C2Ei"]),
            ("_ZN4Foo2C2Ei", [".text._ZN4Foo2C2Ei"]),
            ("_ZN4Foo2D1Ev", [".text._ZN4Foo2D1Ev", ".text._ZN4Foo2D2Ev"]),
            ("_ZN4Foo2D0Ev", [".text._ZN4Foo2D0Ev", ".text._ZN4Foo2D2Ev"]),
            # A constructor template.
            ("_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC1IS3_EEPKcRKS3_",
             [".text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC1IS3_EEPKcRKS3_",
              ".text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2IS3_EEPKcRKS3_"]),
            ("_ZN3cli5usageEv.cold", [".text.unlikely._ZN3cli5usageEv"]),
            ("yaml_parser_unroll_indent.part.0", [".text.yaml_parser_unroll_indent.part.0"]),
            ("ft_C1Ex", [".text.ft_C1Ex"]),
        ]
        for name, want in cases:
            with self.subTest(name=name):
                self.assertEqual(hf.sections(name), want)

    def test_order_is_by_first_run_then_name(self):
        runs = [["beta", "_ZN4Foo2C1Ei", "alpha"], ["gamma", "alpha", "_ZN4Foo2C2Ei"], ["delta", "beta"]]
        self.assertEqual(hf.order(runs), [
            ".text.startup.*", ".text._ZN4Foo2C1Ei", ".text._ZN4Foo2C2Ei", ".text.alpha",
            ".text.beta", ".text.gamma", ".text.delta"])

    def test_named_sections_are_gccs_and_gold_lays_them_out(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "a.cpp"), "w") as f:
                f.write(SOURCE)
            run("g++", "-O2", "-ffunction-sections", "-c", "a.cpp", cwd=tmp)
            placed = function_sections("a.o", tmp)
            # Every function symbol g++ made is found in one of the sections named for it.
            for sym in ["_ZN4Foo2C1Ei", "_ZN4Foo2C2Ei", "_ZN4Foo2D0Ev", "_ZN4Foo2D1Ev",
                        "_ZN4Foo2D2Ev", "_Z5alphai", "_Z4betai", "_Z5checki", "_Z5checki.cold"]:
                with self.subTest(sym=sym):
                    self.assertIn(sym, placed)
                    self.assertIn(placed[sym], hf.sections(sym))
            self.assertTrue(placed["main"].startswith(".text.startup"))

            # gold takes the list as written, header and all, and puts the listed functions
            # together in its order: the constructor, then beta, with alpha (defined between
            # them) elsewhere.
            with open(os.path.join(tmp, "list.txt"), "w") as f:
                f.write(hf.HEADER + "".join(s + "\n" for s in hf.order([["_ZN4Foo2C1Ei"], ["_Z4betai"]])))
            run("g++", "-fuse-ld=gold", "-Wl,--section-ordering-file=list.txt", "a.o", "-o", "prog", cwd=tmp)
            syms = hf.symbols(os.path.join(tmp, "prog"))
            ctor, beta, alpha = syms["_ZN4Foo2C2Ei"][0], syms["_Z4betai"][0], syms["_Z5alphai"][0]
            self.assertEqual(syms["_ZN4Foo2C1Ei"][0], ctor)
            self.assertLess(ctor, beta)
            self.assertFalse(ctor < alpha < beta)
            self.assertEqual(subprocess.run([os.path.join(tmp, "prog")]).returncode, (1 * 3) + (1 + 7) + 2)


if __name__ == "__main__":
    unittest.main()
