// The command line's parsing and its progress lines (the commands themselves run as a process
// in command_line_test.py).
#include <gtest/gtest.h>

#include "shell/cli/arguments.h"
#include "shell/cli/interrupts.h"
#include "shell/cli/progress.h"

namespace {

using Args = std::vector<std::string>;

// Flattens a choice to one string so that a table row can state the expected selection as text.
// All and None give fixed words; otherwise the names are joined with "|" in stored order, so
// Chrome and QQ浏览器 give "Chrome|QQ浏览器".
std::string describe(const CliChoice& c) {
  if (c.kind == CliChoice::All) return "all";
  if (c.kind == CliChoice::None) return "none";
  std::string out;
  for (const auto& n : c.names) out += (out.empty() ? "" : "|") + n;
  return out;
}

// Sets only the text, percentage and byte counts; a test that needs item or Finished sets it on
// the returned value.
RunStatus status(const std::string& current, int64_t percent, int64_t done, int64_t total) {
  RunStatus s;
  s.progress.Current = current;
  s.progress.Percent = percent;
  s.bytesDone = done;
  s.bytesTotal = total;
  return s;
}

}  // namespace

TEST(CommandLine, OnlyNoArgumentsOrAutomationOpenTheWindow) {
  // An empty list and a lone --automation are the two rows that want the window. An empty string
  // is still an argument, so {""} counts as a command line, and so does a misspelt command.
  const std::pair<Args, bool> cases[] = {
      {{}, true},
      {{"--automation"}, true},
      {{"--automation", "list"}, false},
      {{"--display=:1", "list"}, false},
      {{"--gtk-debug", "x"}, false},
      {{"List"}, false},
      {{"bakcup", "--to", "D"}, false},
      {{"help"}, false},
      {{"-V"}, false},
      {{""}, false},
      {{"list"}, false},
      {{"--help"}, false},
  };
  for (const auto& [args, window] : cases) {
    // An empty list has no args[0] to print, hence the "(none)" label.
    EXPECT_EQ(wantsWindow(args), window) << (args.empty() ? "(none)" : args[0]);
  }
}

TEST(CommandLine, InterruptsStopThenWaitOnADoublePressThenEnd) {
  using std::chrono::milliseconds;
  using A = InterruptAction;
  // The limit for a double press is inclusive: 1000 ms after the first still gives Wait, 1001 ms
  // gives End. A third press ends even when all three fall within that second.
  const struct {
    const char* what;
    std::vector<int> at;  // milliseconds after the first
    std::vector<A> actions;
  } cases[] = {
      {"one", {0}, {A::Stop}},
      {"a double press", {0, 300}, {A::Stop, A::Wait}},
      {"a double press at the second's end", {0, 1000}, {A::Stop, A::Wait}},
      {"a second press later", {0, 1001}, {A::Stop, A::End}},
      {"a third press", {0, 100, 200}, {A::Stop, A::Wait, A::End}},
  };
  for (const auto& c : cases) {
    // The counter remembers earlier presses, so each row needs a fresh one.
    InterruptCount count;
    const auto start = InterruptCount::Clock::now();
    std::vector<A> actions;
    // The time of each press is passed in, so the rows run without sleeping and hit the boundary
    // exactly.
    for (int ms : c.at) actions.push_back(count.next(start + milliseconds(ms)));
    EXPECT_EQ(actions, c.actions) << c.what;
  }
}

TEST(CommandLine, ParsesBackupOptions) {
  struct Case {
    Args args;
    std::string to, browsers, folders;
    Args adds;
    bool quiet;
  };
  // Names match whatever their case, lose surrounding spaces and come back in one spelling:
  // "文档,pictures,Desktop" gives 文档|图片|桌面. A repeated --to or --browsers replaces the earlier
  // value, while --add collects. After "=" even "--to" is taken as a plain value.
  const Case cases[] = {
      {{"backup", "--to", "/d"}, "/d", "all", "none", {}, false},
      {{"backup", "--to=/d e", "--quiet"}, "/d e", "all", "none", {}, true},
      {{"backup", "--browsers", "none", "--to", "x", "--folders", "ALL"}, "x", "none", "all", {}, false},
      {{"backup", "--to", "x", "--browsers", "chrome, QQ浏览器,360安全浏览器(旧)"}, "x",
       "Chrome|QQ浏览器|360安全浏览器(旧)", "none", {}, false},
      {{"backup", "--to", "x", "--folders=文档,pictures,Desktop"}, "x", "all", "文档|图片|桌面", {}, false},
      {{"backup", "--add", "a b", "--to", "x", "--add=--to", "-q"}, "x", "all", "none", {"a b", "--to"}, true},
      {{"backup", "--to", "x", "--to", "y", "--browsers", "Edge", "--browsers", "firefox"}, "y",
       "Firefox", "none", {}, false},
  };
  for (const auto& c : cases) {
    auto parsed = parseArguments(c.args);
    // The failure message names the row by args[2], so a row needs at least three arguments.
    ASSERT_EQ(parsed.error, "") << c.args[2];
    const CliOptions& o = parsed.value;
    EXPECT_EQ(o.command, CliCommand::Backup);
    EXPECT_EQ(o.to, c.to);
    EXPECT_EQ(describe(o.browsers), c.browsers);
    EXPECT_EQ(describe(o.folders), c.folders);
    EXPECT_EQ(o.adds, c.adds);
    EXPECT_EQ(o.quiet, c.quiet);
  }
}

TEST(CommandLine, RefusesWhatItDoesNotKnow) {
  // Whole messages are compared, so a reworded error must be changed here too. Rows that look
  // alike differ on purpose: "--to" lacks a value while "--to=" has an empty one, "all" is a
  // choice alone but an unknown name inside a list, and --json is accepted by list and show but
  // refused by check. Option names match exactly, so --tox and --JSON are unknown.
  const std::pair<Args, std::string> cases[] = {
      {{"backup"}, "backup 需要 --to 目录"},
      {{"backup", "--to"}, "选项 --to 缺少参数"},
      {{"backup", "--to="}, "--to 的目录为空"},
      {{"backup", "--to", "x", "--add"}, "选项 --add 缺少参数"},
      {{"backup", "--to", "x", "--browsers", "Chrome,Safari"}, "--browsers: 未知名称 \"Safari\""},
      {{"backup", "--to", "x", "--browsers", "Chrome,"}, "--browsers 的名称列表中有空名称"},
      {{"backup", "--to", "x", "--browsers", ""}, "--browsers 的名称列表中有空名称"},
      {{"backup", "--to", "x", "--folders", "桌面,Home"}, "--folders: 未知名称 \"Home\""},
      {{"backup", "--to", "x", "--folders", "all,桌面"}, "--folders: 未知名称 \"all\""},
      {{"backup", "--to", "x", "--verbose"}, "未知选项 --verbose"},
      {{"backup", "--to", "x", "extra"}, "多余的参数 extra"},
      {{"backup", "--tox"}, "未知选项 --tox"},
      {{"list", "--JSON"}, "未知选项 --JSON"},
      {{"list", "all"}, "多余的参数 all"},
      {{"--version", "x"}, "多余的参数 x"},
      {{"bakcup", "--to", "D"}, "未知命令 bakcup"},
      {{"help"}, "未知命令 help"},
      {{"-V"}, "未知命令 -V"},
      {{"--automation", "list"}, "未知命令 --automation"},
      {{"show"}, "show 需要备份文件"},
      {{"check", "a.zip", "b.zip"}, "多余的参数 b.zip"},
      {{"check", "a.zip", "--json"}, "未知选项 --json"},
      {{"restore", "a.zip"}, "restore 需要 --to 目录 或 --original 之一"},
      {{"restore", "a.zip", "--to", "x", "--original"}, "restore 需要 --to 目录 或 --original 之一"},
      {{"restore", "--original"}, "restore 需要备份文件"},
      {{"restore", "a.zip", "--original", "--conflict", "overwrite"}, "--conflict 只能是 keep、skip 或 replace"},
      {{"restore", "a.zip", "--original", "--items", "文档,,桌面"}, "--items 的名称列表中有空名称"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(parseArguments(args).error, error) << args.back();
  // --help anywhere wins over everything else.
  for (const Args& args : {Args{"--help"}, Args{"backup", "--bad", "-h"}, Args{"list", "--help"}}) {
    // The second list has an unknown option and no --to, either of which is an error by itself;
    // with -h after them the error stays empty.
    auto parsed = parseArguments(args);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.value.command, CliCommand::Help);
  }
  EXPECT_EQ(parseArguments({"list", "--json"}).value.json, true);
  // The archive is found between options, and both "--name=value" and "--name value" are used.
  // Unlike folder names, items are not held to a fixed list: plan.txt passes and only loses its
  // leading space.
  const auto restore = parseArguments({"restore", "--items=文档, plan.txt", "a.zip", "--to", "d", "--conflict=skip", "-q"});
  ASSERT_EQ(restore.error, "");
  EXPECT_EQ(restore.value.command, CliCommand::Restore);
  EXPECT_EQ(restore.value.archive, "a.zip");
  EXPECT_EQ(restore.value.to, "d");
  EXPECT_EQ(restore.value.items, (std::vector<std::string>{"文档", "plan.txt"}));
  EXPECT_EQ(restore.value.conflict, "skip");
  EXPECT_TRUE(restore.value.quiet);
  EXPECT_EQ(parseArguments({"show", "a.zip", "--json"}).value.json, true);
}

TEST(CommandLine, HelpNamesEveryBrowserAndFolder) {
  const std::string help = helpText("vostrelan");
  for (const char* word : {"Chrome", "360安全浏览器(旧)", "QQ浏览器", "桌面 (Desktop)", "视频 (Videos)",
                           "--quiet", "list [--json]"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_TRUE(help.starts_with(usageText("vostrelan")));
}

TEST(ProgressLine, WidthsAndCuts) {
  // Chinese characters and the emoji take two columns and é takes one, though all are several
  // bytes long. Bytes that are not UTF-8 count one column each. "[1/2] 图片 x" is 5 + 1 + 4 + 1 + 1
  // = 12.
  const std::tuple<std::string, int, int> widths[] = {
      {"abc", 3, 3}, {"文档", 4, 4}, {"[1/2] 图片 x", 12, 12}, {"é", 1, 1}, {"\xff\xfe", 2, 2},
      {"😀", 2, 2},
  };
  for (const auto& [text, width, _] : widths) EXPECT_EQ(displayWidth(text), width) << text;
  // The ellipsis takes one of the columns. With 5 columns 文档 (4) and "…" just fit; with 4 only one
  // character does, giving a result 3 columns wide, because a wide character is never split.
  const std::tuple<std::string, int, std::string> cuts[] = {
      {"abcdef", 6, "abcdef"}, {"abcdef", 4, "abc…"}, {"文档文档", 5, "文档…"},
      {"文档文档", 4, "文…"},   {"abc", 0, ""},        {"a文", 2, "a…"},
  };
  for (const auto& [text, columns, cut] : cuts) {
    EXPECT_EQ(fitWidth(text, columns), cut) << text << " " << columns;
    EXPECT_LE(displayWidth(fitWidth(text, columns)), columns);
  }
  // A negative duration stands for an unknown one. Hours do not roll over into days: 90061 s is 25
  // h, 1 min and 1 s.
  const std::pair<int64_t, const char*> durations[] = {
      {-1, "--:--"}, {0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3600, "1:00:00"}, {90061, "25:01:01"},
  };
  for (auto [seconds, text] : durations) EXPECT_EQ(formatDuration(seconds), text);

  // The percentage is printed as given, not worked out from the bytes: 40 of 100 MiB would be 40%.
  // A speed of 0 leaves out both speed and time; at 2 MiB/s the remaining 60 MiB take 30 s.
  const RunStatus s = status("[3/7] 文档", 42, 40 << 20, 100 << 20);
  EXPECT_EQ(progressLine(s, 0, 80), " 42% [3/7] 文档");
  EXPECT_EQ(progressLine(s, 2 << 20, 80), " 42% [3/7] 文档  2.0 MB/s  剩余 0:30");
  // A narrow terminal cuts the item's name, never the figures.
  EXPECT_EQ(progressLine(s, 2 << 20, 32), " 42% [3/7]…  2.0 MB/s  剩余 0:30");
  // More bytes done than the total leaves 0:00, not the "--:--" of a negative duration.
  EXPECT_EQ(progressLine(status("x", 100, 10, 5), 1, 80), "100% x  1 B/s  剩余 0:00");
}

// A repeat run's line counts the files it takes over as it goes: a grown count is the same
// item, never a line of its own nor a redraw out of turn.
TEST(ProgressPrinter, ACountOfFilesTakenOverIsNoNewItem) {
  using namespace std::chrono_literals;
  // Times are counted from the clock's epoch, so nothing sleeps; the added hour keeps t0 apart
  // from a default time_point.
  const auto t0 = ProgressPrinter::Clock::time_point{} + 1h;
  std::vector<RunStatus> run;
  for (int taken : {0, 1, 2, 3}) {
    run.push_back(status(taken ? "[1/1] 文档 · 沿用 " + std::to_string(taken) + " 个未变文件" : "[1/1] 文档", taken * 10,
                         taken << 20, 4 << 20));
    // Current grows with the count while item stays the same, which is how the printer can tell
    // that no new item has begun.
    run.back().item = "[1/1] 文档";
  }
  std::string lines, screen;
  ProgressPrinter plain(false, 80, [&](std::string_view t) { lines += t; });
  ProgressPrinter terminal(true, 80, [&](std::string_view t) { screen += t; });
  for (std::size_t i = 0; i < run.size(); ++i) {
    plain.update(run[i], t0 + i * 10ms);
    terminal.update(run[i], t0 + i * 10ms);
  }
  EXPECT_EQ(lines, "  0% [1/1] 文档\n");
  EXPECT_EQ(screen, "\r  0% [1/1] 文档") << "the later statuses come too soon to be drawn";
}

TEST(ProgressPrinter, ALinePerItemOrOneLineRewritten) {
  using namespace std::chrono_literals;
  const auto t0 = ProgressPrinter::Clock::time_point{} + 1h;
  // These statuses leave item unset, and a changed Current alone starts a new item.
  const std::pair<RunStatus, std::chrono::milliseconds> run[] = {
      {status("[1/2] Chrome 书签", 0, 0, 4 << 20), 0ms},
      {status("[1/2] Chrome 书签", 25, 1 << 20, 4 << 20), 50ms},
      {status("[2/2] 文档", 50, 2 << 20, 4 << 20), 500ms},
      {status("[2/2] 文档", 75, 3 << 20, 4 << 20), 2000ms},
      {status("[2/2] 文档", 76, 3 << 20, 4 << 20), 2100ms},
  };
  RunStatus done = status("备份完成: x.zip", 100, 4 << 20, 4 << 20);
  done.progress.Finished = true;

  std::string lines;
  ProgressPrinter plain(false, 80, [&](std::string_view t) { lines += t; });
  for (const auto& [s, at] : run) plain.update(s, t0 + at);
  plain.update(done, t0 + 3s);
  plain.finish();
  // Each item gets one line, with the percentage it was first seen at; 25, 75 and 76 add nothing,
  // nor does the finished status.
  EXPECT_EQ(lines, "  0% [1/2] Chrome 书签\n 50% [2/2] 文档\n");

  std::string screen;
  // The fourth status has 3 MiB done after 2 s, so 1.5 MB/s, and the last 1 MiB needs about 0.67
  // s, shown as 0:01. The line is cut to 31 columns, one fewer than the width given. The second
  // item's line is 15 columns wide against 22 before it, hence its seven spaces.
  ProgressPrinter terminal(true, 32, [&](std::string_view t) { screen += t; });
  for (const auto& [s, at] : run) terminal.update(s, t0 + at);
  terminal.update(done, t0 + 3s);
  terminal.finish();
  // The second status comes too soon after the first; the last one too soon after the fourth.
  // The longer line before is covered with spaces; the speed shows once a second has passed.
  EXPECT_EQ(screen,
            "\r  0% [1/2] Chrome 书签"
            "\r 50% [2/2] 文档       "
            "\r 75% [2/2…  1.5 MB/s  剩余 0:01"
            "\n");
}
