/*
 * Checks how a run's failures and answers become output. cli::asErrors flattens an exception into
 * a list of blocks::Error, and cli::report writes such problems as text on standard error or, with
 * json set, as an object on standard output; cli::result makes the same choice for an answer. A
 * clitest::Capture collects both streams, and some tests then swap the writers in cli::proc() for
 * throwing ones to see where a failed write ends up.
 */
#include <gtest/gtest.h>

#include "blocks/document.h"
#include "blocks/template.h"
#include "capture.h"
#include "cli/errors.h"
#include "cli/report.h"
#include "json/write.h"

namespace {

std::exception_ptr threeProblems() {
    blocks::Errors list({blocks::Error("blocks[0].text", 3, "required"),
                         blocks::Error("blocks[1].type", 4, "unknown block type \"txt\"", "did you mean text?"),
                         blocks::Error("", 0, "the document is empty", "start with version: 1 and blocks:")});
    try {
        cli::invalid(std::make_exception_ptr(list), "day");
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(AsErrors, Rules) {
    // Rule 1: the list inside an invalid-input error, not its single message.
    auto errs = cli::asErrors(threeProblems());
    ASSERT_EQ(errs.size(), 3u);
    EXPECT_EQ(errs[1].Path, "blocks[1].type");
    EXPECT_EQ(errs[1].Hint, "did you mean text?");
    // Rule 2: one document error.
    errs = cli::asErrors(std::make_exception_ptr(blocks::Error("blocks[2]", 7, "painter failed")));
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].Line, 7);
    // Rule 3: an invalid-input error around something else gives its inner text.
    auto inv = std::make_exception_ptr(cli::InvalidError("note", std::make_exception_ptr(std::runtime_error("x\ny"))));
    // The inner exception carries no document error, so its text becomes the message of a single
    // entry; the line break inside doesn't split it in two.
    errs = cli::asErrors(inv);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].Msg, "x\ny");
    // Rule 4: the whole text.
    errs = cli::asErrors(std::make_exception_ptr(cli::fail(cli::Exit::Usage, "nothing to print")));
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].Msg, "nothing to print");
    EXPECT_EQ(errs[0].Path, "");
    EXPECT_EQ(errs[0].Line, 0);
}

// Two wrappers have to come off here: the invalid-input error and the TemplateError inside it. The
// path comes out without card.yaml in front.
TEST(AsErrors, ProblemsOfATemplateFile) {
    const blocks::TemplateError te("card.yaml", "", blocks::Errors({blocks::Error("params.x.type", 4, "unknown type")}));
    std::exception_ptr e;
    try {
        cli::invalid(std::make_exception_ptr(te), "card");
    } catch (...) {
        e = std::current_exception();
    }
    const auto errs = cli::asErrors(e);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].Path, "params.x.type");
    EXPECT_EQ(errs[0].Line, 4);
}

TEST(Report, JsonObjectWithEveryProblem) {
    clitest::Capture cap;
    cli::Opts o;
    o.json = true;
    cli::report(o, threeProblems(), 2);
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(cap.out, R"({
  "errors": [
    {
      "line": 3,
      "message": "required",
      "path": "blocks[0].text"
    },
    {
      "hint": "did you mean text?",
      "line": 4,
      "message": "unknown block type \"txt\"",
      "path": "blocks[1].type"
    },
    {
      "hint": "start with version: 1 and blocks:",
      "message": "the document is empty"
    }
  ],
  "exit": 2,
  "ok": false
}
)");
}

// Each problem reads path: message (hint) [line N], indented by two spaces, with absent parts left
// out along with their punctuation.
TEST(Report, TextReportPrefixesOnlyTheFirstLine) {
    clitest::Capture cap;
    cli::Opts o;
    cli::report(o, threeProblems(), 2);
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err,
              "scrivlet: day: invalid\n"
              "  blocks[0].text: required [line 3]\n"
              "  blocks[1].type: unknown block type \"txt\" (did you mean text?) [line 4]\n"
              "  the document is empty (start with version: 1 and blocks:)\n");
}

TEST(Report, SilentErrorPrintsNothingInEitherForm) {
    clitest::Capture cap;
    cli::Opts o;
    auto q = std::make_exception_ptr(cli::quiet(cli::Exit::Invalid));
    // Both forms write into one capture, so the checks at the end cover both calls.
    cli::report(o, q, 2);
    o.json = true;
    cli::report(o, q, 2);
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err, "");
}

TEST(Result, LineOnStderrOrJsonOnStdout) {
    clitest::Capture cap;
    cli::Opts o;
    const json::Value fields = json::Object({{"source", "<a> & <b>"}, {"ok", true}});
    cli::result(o, fields, "wrote x.png (1×2 dots, 0 mm long)");
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err, "wrote x.png (1×2 dots, 0 mm long)\n");
    // Capture adds up what is written, so the first line has to go before standard error can be
    // checked as empty.
    cap.err.clear();
    o.json = true;
    cli::result(o, fields, "unused");
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(cap.out, "{\n  \"ok\": true,\n  \"source\": \"<a> & <b>\"\n}\n");
}

// A result that can't be written fails where it happens; the closing report, with nowhere left
// to write, stays silent.
TEST(Result, WriteFailuresFailWhereTheyHappen) {
    clitest::Capture cap;
    cli::proc().writeOut = [](std::string_view) { throw sys::Error("write", "stdout", 32); };
    cli::proc().writeErr = [](std::string_view) { throw sys::Error("write", "stderr", 32); };
    cli::Opts o;
    EXPECT_THROW(cli::writeJSON(json::Object({{"a", 1}})), sys::Error);
    // In text form the failed write comes back as an ExitError with code 4; with json set, further
    // down, the sys::Error itself passes through.
    try {
        cli::result(o, json::Object({{"ok", true}}), "wrote x.png");
        ADD_FAILURE() << "the result line was taken as written";
    } catch (const cli::ExitError& e) {
        EXPECT_EQ(e.Code, 4);
        EXPECT_EQ(std::string(e.what()), "write stderr: broken pipe");
    }
    o.json = true;
    EXPECT_THROW(cli::result(o, json::Object({{"ok", true}}), "unused"), sys::Error);
    EXPECT_NO_THROW(cli::report(o, std::make_exception_ptr(cli::fail(cli::Exit::Usage, "x")), 1));
}

// A --json answer that can't be written ends the run with exit code 4 and the reason.
TEST(Result, AFailedJsonAnswerEndsTheRun) {
    clitest::Capture cap;
    // Standard output alone fails, which leaves standard error free to carry the reason.
    cli::proc().writeOut = [](std::string_view) { throw sys::Error("write", "stdout", 32); };
    EXPECT_EQ(cap.run({"styles", "--json"}), 4);
    EXPECT_EQ(cap.err, "scrivlet: write stdout: broken pipe\n");
}

TEST(ErrList, OptionalKeysAndEmptyList) {
    EXPECT_EQ(json::Write(cli::errList({})), "[]\n");
    const json::Value v = cli::errList({blocks::Error("", 0, "m")});
    EXPECT_EQ(json::Write(v, {.indent = 0, .newline = false}), R"([{"message":"m"}])");
}

}  // namespace
