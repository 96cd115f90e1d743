// The command line's words: the commands, their options, and the usage text.
#include "shell/cli/arguments.h"

#include <charconv>
#include <optional>

#include "core/browsers.h"
#include "core/settings.h"
#include "core/sources.h"

namespace {

using Parsed = Result<CliOptions>;

// Turns the words of the command line into a CliOptions or a failure message, and builds the usage
// and help texts. parseArguments looks for help first, then picks a branch by the first word;
// backup, restore, show and check go on to their own parsers, which fill the options they are
// handed. Those parsers walk the words by index, and takeValue moves that index when an option's
// value is a separate word. The first wrong word ends parsing. Browser and folder names are
// resolved against the same tables that the help text lists.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Names typed on a command line: letter case of ASCII letters aside.
bool sameName(const std::string& a, const std::string& b) {
  // Folding case keeps the length, so texts of different size cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Bytes outside A to Z are compared as they are, so the bytes of a Chinese name in UTF-8 have
    // to match exactly.
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of blanks alone has to return here, since substr throws when it starts at npos.
  if (first == std::string::npos) return "";
  // For "  ab " first is 2 and the last non-blank is 3, so the length is 3 - 2 + 1 = 2.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The display name `typed` stands for, or nullopt.
using Resolver = std::optional<std::string> (*)(const std::string& typed);

std::optional<std::string> browserName(const std::string& typed) {
  for (const auto& name : browserNames()) {
    // Returns the table's spelling, not the typed one, so later code can compare names exactly.
    if (sameName(typed, name)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> folderName(const std::string& typed) {
  for (const auto& f : commonFolders()) {
    // Either the display name or the folder's own name is accepted; both give the display name.
    if (sameName(typed, f.name) || sameName(typed, f.folder)) return std::string(f.name);
  }
  return std::nullopt;
}

// "all", "none" or a comma-separated list of names; the error names what is wrong.
Result<CliChoice> parseChoice(const std::string& option, const std::string& value, Resolver resolve) {
  // "all" and "none" count only as the whole value. In "all,x" the word "all" is looked up as a
  // name like the others.
  if (sameName(trimmed(value), "all")) return {{CliChoice::All, {}}, ""};
  if (sameName(trimmed(value), "none")) return {{CliChoice::None, {}}, ""};
  CliChoice choice{CliChoice::Named, {}};
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = value.find(',', at);
    // For the last name comma is npos, and the huge count that results is cut by substr at the end
    // of the text. "a,b" gives "a" from 0 to 1, then "b" from 2 on.
    const std::string typed = trimmed(value.substr(at, comma - at));
    auto name = resolve(typed);
    if (!name) {
      // An empty piece, as in "a,,b" or after a trailing comma, gets its own message, because
      // quoting an empty name would tell the user little.
      return Result<CliChoice>::failure(typed.empty() ? option + " 的名称列表中有空名称"
                                                      : option + ": 未知名称 \"" + typed + "\"");
    }
    choice.names.push_back(*name);
    // Tested after the piece is handled, so the text behind the last comma is looked up too. After
    // a trailing comma at equals the size, which substr accepts and answers with an empty text.
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return {std::move(choice), ""};
}

// One option of the form "--name VALUE" or "--name=VALUE" at args[i]; moves i past its value.
struct ValueOption {
  // False means the word is another option and the caller may try the next name.
  bool matched = false;
  std::string value;
  // Set when the option was recognised but no value follows; callers test it before using value.
  std::string error;
};
ValueOption takeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name) {
  const std::string& arg = args[i];
  // "--to=" matches with an empty value and no error, so callers that need a text check for that
  // themselves. Asking for the "=" keeps "--tox=1" from passing as "--to".
  if (arg.starts_with(name + "=")) return {true, arg.substr(name.size() + 1), ""};
  if (arg != name) return {};
  if (i + 1 >= args.size()) return {true, "", "选项 " + name + " 缺少参数"};
  // Moves the caller's index onto the value, and the caller's loop then steps past it. The next
  // word is taken whatever it looks like: "--keep -3" yields "-3", which the range check then
  // refuses.
  return {true, args[++i], ""};
}

Parsed parseBackup(const std::vector<std::string>& args, CliOptions options) {
  bool haveTo = false;
  // Starts at 1 because args[0] is the command itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
      continue;
    }
    if (arg == "--include-cloud-files") {
      options.includeCloudFiles = true;
      continue;
    }
    if (arg == "--full") {
      options.full = true;
      continue;
    }
    // takeValue leaves i alone when the name does not match, so the same word can be offered to
    // one option after another.
    if (auto keep = takeValue(args, i, "--keep"); keep.matched) {
      if (!keep.error.empty()) return Parsed::failure(keep.error);
      const std::string& v = keep.value;
      int64_t n = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // The whole text has to be a number in range. "7x" parses as 7 but stops before the x, so
      // end is not the end of the text; a number too large for int64_t sets ec; 0 parses well but
      // is below 1.
      if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || n < 1 || n > kKeepLastMax) {
        return Parsed::failure("--keep 需要 1 到 " + std::to_string(kKeepLastMax) + " 之间的整数: " + v);
      }
      options.keep = n;
      continue;
    }
    if (auto to = takeValue(args, i, "--to"); to.matched) {
      if (!to.error.empty()) return Parsed::failure(to.error);
      if (to.value.empty()) return Parsed::failure("--to 的目录为空");
      // A repeated --to replaces the earlier one, while --add collects its paths in the order
      // given.
      options.to = to.value;
      haveTo = true;
    } else if (auto add = takeValue(args, i, "--add"); add.matched) {
      if (!add.error.empty()) return Parsed::failure(add.error);
      if (add.value.empty()) return Parsed::failure("--add 的路径为空");
      options.adds.push_back(add.value);
    } else if (auto b = takeValue(args, i, "--browsers"); b.matched) {
      if (!b.error.empty()) return Parsed::failure(b.error);
      auto choice = parseChoice("--browsers", b.value, browserName);
      if (!choice.ok()) return Parsed::failure(choice.error);
      // A repeated option replaces the whole earlier choice; the lists are not merged.
      options.browsers = std::move(choice.value);
    } else if (auto f = takeValue(args, i, "--folders"); f.matched) {
      if (!f.error.empty()) return Parsed::failure(f.error);
      auto choice = parseChoice("--folders", f.value, folderName);
      if (!choice.ok()) return Parsed::failure(choice.error);
      options.folders = std::move(choice.value);
    } else {
      // backup takes no bare words, so what reaches this point is an error either way; the leading
      // dash only picks the message.
      return Parsed::failure(arg.starts_with("-") ? "未知选项 " + arg : "多余的参数 " + arg);
    }
  }
  // Checked after the loop, since --to may stand anywhere among the options.
  if (!haveTo) return Parsed::failure("backup 需要 --to 目录");
  return {std::move(options), ""};
}

// show and check: the archive and, for show, --json.
Parsed parseArchiveCommand(const std::vector<std::string>& args, CliOptions options, bool jsonAllowed) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // For check jsonAllowed is false, so "--json" falls through to the next branch and is reported
    // as an unknown option.
    if (jsonAllowed && arg == "--json") options.json = true;
    else if (arg.starts_with("-") || !options.archive.empty()) {
      return Parsed::failure(arg.starts_with("-") ? "未知选项 " + arg : "多余的参数 " + arg);
    } else options.archive = arg;
  }
  // args[0] is the command as typed, so the message fits both show and check.
  if (options.archive.empty()) return Parsed::failure(args[0] + " 需要备份文件");
  return {std::move(options), ""};
}

Parsed parseRestore(const std::vector<std::string>& args, CliOptions options) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--original") {
      options.original = true;
    } else if (auto to = takeValue(args, i, "--to"); to.matched) {
      if (!to.error.empty()) return Parsed::failure(to.error);
      if (to.value.empty()) return Parsed::failure("--to 的目录为空");
      options.to = to.value;
    } else if (auto items = takeValue(args, i, "--items"); items.matched) {
      if (!items.error.empty()) return Parsed::failure(items.error);
      // Splits like parseChoice, but the names are kept as typed apart from outer blanks: they are
      // top-level names in an archive that is not open yet, so there is no table to check them
      // against. Repeated --items options add to the list.
      for (std::size_t at = 0;;) {
        const std::size_t comma = items.value.find(',', at);
        const std::string name = trimmed(items.value.substr(at, comma - at));
        if (name.empty()) return Parsed::failure("--items 的名称列表中有空名称");
        options.items.push_back(name);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (auto c = takeValue(args, i, "--conflict"); c.matched) {
      if (!c.error.empty()) return Parsed::failure(c.error);
      // Checked here because restoreArchiveFile treats any other word as "keep".
      if (c.value != "keep" && c.value != "skip" && c.value != "replace") {
        return Parsed::failure("--conflict 只能是 keep、skip 或 replace");
      }
      options.conflict = c.value;
    } else if (arg.starts_with("-") || !options.archive.empty()) {
      return Parsed::failure(arg.starts_with("-") ? "未知选项 " + arg : "多余的参数 " + arg);
    } else {
      options.archive = arg;
    }
  }
  if (options.archive.empty()) return Parsed::failure("restore 需要备份文件");
  // Exactly one of the two has to be given. With both, true == true fails; with neither, false ==
  // false fails; with --to alone, false == true lets it pass.
  if (options.original == !options.to.empty()) return Parsed::failure("restore 需要 --to 目录 或 --original 之一");
  return {std::move(options), ""};
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

bool wantsWindow(const std::vector<std::string>& args) {
  // "--automation" counts only as the sole argument; beside other words it goes through
  // parseArguments, which does not know it as a command.
  return args.empty() || (args.size() == 1 && args[0] == "--automation");
}

Parsed parseArguments(const std::vector<std::string>& args) {
  CliOptions options;
  // Has to come before args[0] is read below.
  if (args.empty()) return Parsed::failure("缺少命令");
  // "--help" anywhere asks for the help, whatever else is written.
  for (const auto& arg : args) {
    // Help has no branch that sets a command: the options go back as constructed, so the default
    // command in CliOptions has to stand for help. The scan also finds "--help" where it would
    // otherwise be an option's value.
    if (isHelp(arg)) return {options, ""};
  }
  const std::string& command = args[0];
  if (command == "--version") {
    // --version takes no further words, and the first extra one is named in the message.
    if (args.size() > 1) return Parsed::failure("多余的参数 " + args[1]);
    options.command = CliCommand::Version;
    return {options, ""};
  }
  if (command == "list") {
    options.command = CliCommand::List;
    for (std::size_t i = 1; i < args.size(); ++i) {
      // "--json" is the one word list accepts, and repeating it changes nothing.
      if (args[i] != "--json") {
        return Parsed::failure(args[i].starts_with("-") ? "未知选项 " + args[i]
                                                        : "多余的参数 " + args[i]);
      }
      options.json = true;
    }
    return {options, ""};
  }
  if (command == "backup") {
    options.command = CliCommand::Backup;
    return parseBackup(args, std::move(options));
  }
  if (command == "show" || command == "check") {
    // The two commands share a parser; the flag passed below lets only show accept --json.
    options.command = command == "show" ? CliCommand::Show : CliCommand::Check;
    return parseArchiveCommand(args, std::move(options), command == "show");
  }
  if (command == "restore") {
    options.command = CliCommand::Restore;
    return parseRestore(args, std::move(options));
  }
  return Parsed::failure("未知命令 " + command);
}

// program is put in front of each form, so the text shows the name the caller passes in.
std::string usageText(const std::string& program) {
  return "用法:\n"
         "  " + program + " backup --to 目录 [--browsers all|none|名称,...] [--folders none|all|名称,...]\n"
         "        [--add 路径]... [--include-cloud-files] [--keep N] [--full] [--quiet]\n"
         "  " + program + " list [--json]\n"
         "  " + program + " show 备份文件 [--json]\n"
         "  " + program + " check 备份文件\n"
         "  " + program + " restore 备份文件 (--to 目录 | --original) [--items 名称,...]\n"
         "        [--conflict keep|skip|replace] [--quiet]\n"
         "  " + program + " --help | --version\n";
}

std::string helpText(const std::string& program) {
  std::string browsers, folders;
  // The separator is left out while the text is still empty, which gives "a, b" with no comma at
  // either end.
  for (const auto& name : browserNames()) browsers += (browsers.empty() ? "" : ", ") + name;
  for (const auto& f : commonFolders()) {
    // Lists both spellings, since folderName accepts either of them.
    folders += (folders.empty() ? "" : ", ") + std::string(f.name) + " (" + f.folder + ")";
  }
  // The usage forms come first and the details of each command follow. Defaults and limits
  // described here are plain text, so a change in the parsers has to be repeated in it by hand.
  return usageText(program) +
         "\n"
         "backup  把选中的项目写入 目录 中的一个带日期的 ZIP 文件, 与窗口中的备份相同。\n"
         "  --to 目录           备份保存位置, 不存在时创建\n"
         "  --browsers ...      要备份书签的浏览器, 默认 all (检测到的全部浏览器)\n"
         "                      名称: " + browsers + "\n"
         "  --folders ...       要备份的常用文件夹, 默认 none\n"
         "                      名称: " + folders + "\n"
         "  --add 路径          另外备份的文件或文件夹, 可重复\n"
         "  --include-cloud-files\n"
         "                      也备份仅在云端的文件 (会先下载它们); 默认不备份, 列为未备份\n"
         "  --keep N            写好并校验后, 目录中只保留最近 N 个备份, 删除更早的\n"
         "                      (只删除本程序写的、带说明的备份文件)\n"
         "  --full              完整备份: 每个文件都重新压缩, 不沿用上次备份中未变的文件\n"
         "  --quiet             不显示进度\n"
         "  进度写到标准错误; 成功时标准输出只有一行: 备份文件的完整路径。\n"
         "\n"
         "list    列出浏览器 (是否检测到, 书签数, 位置)、常用文件夹 (大小) 和驱动器\n"
         "  --json              输出一个 JSON 对象 {\"browsers\", \"commonDirs\", \"drives\"}\n"
         "\n"
         "show    显示备份文件的说明 (制作时间、电脑) 和其中每一项: 类型、原位置、文件数、大小\n"
         "  --json              输出一个 JSON 对象\n"
         "\n"
         "check   读回备份文件中的每个条目并校验; 损坏的条目每个一行 \"损坏: 条目: 原因\"\n"
         "\n"
         "restore 恢复备份文件中的项目\n"
         "  --to 目录           恢复到 目录 下, 每项一个顶层文件夹\n"
         "  --original          每项恢复到原位置 (常用文件夹: 本机同类文件夹; 书签: 桌面上的 HTML 文件)\n"
         "  --items 名称,...    只恢复这些顶层项目, 默认全部\n"
         "  --conflict keep     已有同名文件时: keep 保留两者 (默认, 新文件名为 \"名称 (2).扩展名\"),\n"
         "                      skip 跳过, replace 替换; 内容相同的文件不再写入\n"
         "  --quiet             不显示进度\n"
         "\n"
#ifdef _WIN32
         "窗口程序是 vostrelan.exe; 本程序不带参数时显示用法并以状态 2 退出。\n"
#else
         "不带参数启动时打开窗口。\n"
#endif
         "退出状态: 0 成功; 1 出错; 2 用法错误; 3 备份已写入或恢复已完成, 但有项目未备份或未恢复 (见标准错误)\n";
}
