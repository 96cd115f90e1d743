// Times counting and HTML export of a large Chrome-style bookmark file.
//
//   bookmarks_bench [--size-mb N] [--runs N]
//
// The file (about 20 MiB by default) is generated from a fixed seed in a folder under
// $TMPDIR (or /tmp), found through LOCALAPPDATA as a Chrome profile, and removed at the end.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/app.h"
#include "core/bookmark_json.h"
#include "core/browsers.h"
#include "bench_util.h"

namespace {

// Builds a bookmark file with a known number of links, then measures detection, counting and
// export on it. Generator draws words from these lists and appends JSON to one string, counting
// links as it goes. main writes that text into a made-up Chrome profile, and the path GetBrowsers
// reports is what the later calls read. The environment has to point at the profile before
// detection, and the generator's counts mean something only after its run.
const char* const kChineseWords[] = {"新闻", "科技", "学习", "资料", "工具", "开发", "文档", "购物",
                                     "音乐", "视频", "地图", "旅游", "美食", "健康", "财经", "体育",
                                     "游戏", "论坛", "博客", "邮箱", "中文", "教程", "下载", "官网"};
// No word here holds a quote or backslash, so names enter the JSON unescaped; "Q&A" and "<beta>"
// add characters that are special in HTML.
const char* const kLatinWords[] = {"Home", "Docs", "API", "Guide", "Blog", "News", "Release",
                                   "Notes", "Wiki", "Search", "Q&A", "<beta>", "Tips", "Tools"};
const char* const kHosts[] = {"example.com", "www.example.org", "docs.example.net",
                              "news.example.cn", "shop.example.com.cn", "m.example.io"};
const char* const kPathWords[] = {"index", "article", "docs", "view", "item", "list", "detail",
                                  "zh-cn", "news", "2023", "topic", "page", "help", "s"};

// Writes a pretty-printed file in the browser's own layout: three-space indent, an
// object in an array opening on the line of "[" or of the previous "}, ".
class Generator {
 public:
  // The extra 64 KiB leaves room for some overshoot, since sizes are checked only between whole
  // top-level nodes.
  explicit Generator(std::size_t targetBytes) : target_(targetBytes) { out_.reserve(target_ + 65536); }

  // Call once: the text is moved out at the end, while the counters stay readable.
  std::string run() {
    out_ += "{\n   \"checksum\": \"" + hex(32) + "\",\n   \"roots\": {\n";
    // The limits are positions in the whole text, not sizes of each root. For a target of 1000
    // bytes, this root fills up to 700, the next up to 950 and the last up to 1000.
    root("bookmark_bar", "1", "书签栏", target_ * 70 / 100, true);
    out_ += ",\n";
    root("other", "2", "其他书签", target_ * 95 / 100, true);
    out_ += ",\n";
    root("synced", "3", "移动设备书签", target_, false);  // not part of the count
    out_ += "\n   },\n   \"version\": 1\n}\n";
    // A member is not moved implicitly on return; without std::move the whole text would be
    // copied.
    return std::move(out_);
  }

  long long countedUrls() const { return counted_; }
  // Includes folders under "synced", unlike countedUrls, but not the three roots themselves.
  long long folders() const { return folders_; }

 private:
  static constexpr int kMaxDepth = 4;  // fixed by the generator, not by any input

  // n must not be zero. The fixed seed makes the draws repeat from run to run.
  uint64_t pick(uint64_t n) { return rng_() % n; }
  template <std::size_t N>
  const char* pickFrom(const char* const (&words)[N]) { return words[pick(N)]; }

  std::string hex(int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < digits; ++i) s += kDigits[pick(16)];
    return s;
  }
  std::string guid() {
    return hex(8) + "-" + hex(4) + "-4" + hex(3) + "-8" + hex(3) + "-" + hex(12);
  }
  // The sum stays between 13300000000000000 and 13399999999999999, so each date has 17 digits.
  std::string date() { return std::to_string(13300000000000000ULL + pick(100000000000000ULL)); }

  // Returns text already escaped for JSON, because common() puts it between quotes unchanged.
  std::string name() {
    std::string s;
    int words = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < words; ++i) {
      if (i) s += pick(3) ? " " : " - ";
      s += pick(2) ? pickFrom(kChineseWords) : pickFrom(kLatinWords);
    }
    // Now and then escapes the decoder has to resolve.
    if (pick(50) == 0) s += " \\\"精选\\\"";
    if (pick(100) == 0) s += " \\u4e2d\\u6587";
    return s;
  }

  std::string url() {
    std::string s = "https://";
    s += pickFrom(kHosts);
    int segments = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < segments; ++i) s += std::string("/") + pickFrom(kPathWords);
    if (pick(2)) s += "?id=" + std::to_string(pick(1000000)) + "&lang=zh-CN";
    return s;
  }

  // The keys every node has, in the browser's sorted order.
  void common(const std::string& in, const std::string& id, const std::string& title,
              bool folder) {
    out_ += in + "   \"date_added\": \"" + date() + "\",\n";
    out_ += in + "   \"date_last_used\": \"0\",\n";
    if (folder) out_ += in + "   \"date_modified\": \"" + date() + "\",\n";
    out_ += in + "   \"guid\": \"" + guid() + "\",\n";
    out_ += in + "   \"id\": \"" + id + "\",\n";
    out_ += in + "   \"name\": \"" + title + "\",\n";
  }

  // `in` is the indent of the closing brace; the keys sit three spaces deeper. The opening brace
  // gets no indent because it follows "[ " or ", " on the same line.
  void urlNode(const std::string& in, bool counted) {
    out_ += "{\n";
    common(in, std::to_string(nextId_++), name(), false);
    out_ += in + "   \"type\": \"url\",\n";
    out_ += in + "   \"url\": \"" + url() + "\"\n";
    out_ += in + "}";
    if (counted) ++counted_;
  }

  // Recursion ends at kMaxDepth, where no subfolders are drawn. With at most three subfolders per
  // level, one depth-1 folder brings at most 1 + 3 + 9 + 27 = 40 folders.
  void folderNode(const std::string& in, int depth, bool counted) {
    ++folders_;
    out_ += "{\n" + in + "   \"children\": [ ";
    int urls = 3 + static_cast<int>(pick(28));
    int subfolders = depth < kMaxDepth ? 1 + static_cast<int>(pick(3)) : 0;
    bool first = true;
    // Each round uses up one link or one subfolder, chosen in proportion to what remains. With 3
    // links and 1 subfolder left, pick(4) opens the folder only on 0. When either kind runs out
    // the test can only choose the other, so neither number goes negative.
    while (urls + subfolders > 0) {
      if (!first) out_ += ", ";
      first = false;
      // Folders and links mixed in a random order.
      if (pick(urls + subfolders) < static_cast<uint64_t>(subfolders)) {
        --subfolders;
        folderNode(in + "   ", depth + 1, counted);
      } else {
        --urls;
        urlNode(in + "   ", counted);
      }
    }
    out_ += " ],\n";
    // The id is taken after the children are written, so a folder's id is higher than those of
    // everything inside it.
    common(in, std::to_string(nextId_++), name(), true);
    out_ += in + "   \"type\": \"folder\"\n" + in + "}";
  }

  void root(const char* key, const char* id, const char* title, std::size_t until, bool counted) {
    const std::string in = "      ";
    out_ += std::string("      \"") + key + "\": {\n" + in + "   \"children\": [ ";
    bool first = true;
    // Size is tested before each node, so the last one may run past `until`. If an earlier root
    // already passed this limit, the list stays empty but the JSON is still valid.
    while (out_.size() < until) {
      if (!first) out_ += ", ";
      first = false;
      if (pick(5) == 0) urlNode(in + "   ", counted);
      else folderNode(in + "   ", 1, counted);
    }
    out_ += " ],\n";
    common(in, id, title, true);
    out_ += in + "   \"type\": \"folder\"\n" + in + "}";
  }

  std::size_t target_;
  std::mt19937_64 rng_{0x5EED2024};
  std::string out_;
  // Ids 1 to 3 belong to the roots.
  long long nextId_ = 4;
  long long counted_ = 0;
  long long folders_ = 0;
};

// Steps `i` onto the value, so the caller's loop goes on after it. A flag in last place has no
// value and returns false, which leads to the usage message.
bool argValue(int& i, int argc, char** argv, const char* flag, long& value) {
  if (std::strcmp(argv[i], flag) != 0 || i + 1 >= argc) return false;
  value = std::atol(argv[++i]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long sizeMb = 20, runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (argValue(i, argc, argv, "--size-mb", sizeMb) || argValue(i, argc, argv, "--runs", runs)) continue;
    std::fprintf(stderr, "usage: %s [--size-mb N] [--runs N]\n", argv[0]);
    return 2;
  }
  // atol gives 0 for text that is not a number, so "--size-mb abc" becomes 1 MiB.
  sizeMb = std::max(1L, sizeMb);
  // At least one run is needed, or the best times would keep their 1e9 start value.
  runs = std::max(1L, runs);

  bench::TempFolder tmp(bench::defaultBase(), "vostrelan-bookmarks-bench");
  if (!tmp.ok()) {
    std::fprintf(stderr, "cannot create a folder under %s\n", bench::defaultBase().c_str());
    return 1;
  }
  const std::string local = tmp.path() + "/local", roaming = tmp.path() + "/roaming";
  const std::string profile = local + "/Google/Chrome/User Data/Default";
  bench::fs::create_directories(profile);
  bench::fs::create_directories(roaming);  // empty: no other browser is found

  auto start = std::chrono::steady_clock::now();
  Generator generator(static_cast<std::size_t>(sizeMb) * 1024 * 1024);
  const std::string text = generator.run();
  const std::string bookmarks = profile + "/Bookmarks";
  if (!bench::writeFile(bookmarks, text)) {
    std::fprintf(stderr, "cannot write %s\n", bookmarks.c_str());
    return 1;
  }
  const double genSeconds = bench::secondsSince(start);
  const double fileMiB = bench::mib(static_cast<double>(text.size()));
  std::printf("Bookmark file: %.1f MiB (%zu bytes), %lld links counted in bookmark_bar and other, "
              "%lld folders; generated in %.2f s\n",
              fileMiB, text.size(), generator.countedUrls(), generator.folders(), genSeconds);

  // Replaces any existing values, in this process and the children it forks later, so the user's
  // own browser profile is not the one measured.
  setenv("LOCALAPPDATA", local.c_str(), 1);
  setenv("APPDATA", roaming.c_str(), 1);
  App app;
  // Restarted after App is constructed, so only GetBrowsers is timed.
  start = std::chrono::steady_clock::now();
  std::string chromePath;
  long long detected = -1;
  for (const auto& b : app.GetBrowsers()) {
    if (b.Name == "Chrome" && b.Found) chromePath = b.BookmarkPath, detected = b.BookmarkCount;
  }
  const double detectSeconds = bench::secondsSince(start);
  if (chromePath.empty()) {
    std::fprintf(stderr, "Chrome was not found through LOCALAPPDATA=%s\n", local.c_str());
    return 1;
  }
  std::printf("GetBrowsers (once):           Chrome found, %lld bookmarks, %.3f s\n", detected,
              detectSeconds);

  double bestCount = 1e9;
  long long count = 0;
  for (long r = 0; r < runs; ++r) {
    start = std::chrono::steady_clock::now();
    // The last run's count is compared with the generator's, which leaves out "synced"; a
    // difference is printed but does not stop the benchmark.
    count = countJSONBookmarks(chromePath);
    bestCount = std::min(bestCount, bench::secondsSince(start));
  }
  std::printf("countJSONBookmarks, best of %ld: %.3f s = %6.1f MiB/s, %lld bookmarks%s\n", runs,
              bestCount, fileMiB / bestCount, count,
              count == generator.countedUrls() ? "" : "  (MISMATCH with the generated number)");

  double bestExport = 1e9;
  uintmax_t htmlBytes = 0;
  for (long r = 0; r < runs; ++r) {
    start = std::chrono::steady_clock::now();
    auto exported = exportBookmarks("Chrome", chromePath);
    const double seconds = bench::secondsSince(start);
    // Empty HTML counts as failure, whatever the time taken; the first left-out reason is printed
    // if there is one.
    if (exported.html.empty()) {
      std::fprintf(stderr, "export failed: %s\n",
                   exported.leftOut.empty() ? "" : exported.leftOut.front().Reason.c_str());
      return 1;
    }
    bestExport = std::min(bestExport, seconds);
    htmlBytes = exported.html.size();
  }
  std::printf("exportBookmarks, best of %ld: %.3f s = %6.1f MiB/s of input, HTML %.1f MiB\n",
              runs, bestExport, fileMiB / bestExport, bench::mib(static_cast<double>(htmlBytes)));

  // Each in a process of its own, so that one's peak does not hide the other's.
  const double countPeak = bench::peakGrowthMiB([&] { countJSONBookmarks(chromePath); });
  // The child's resident memory at its start is subtracted from its peak. Starting at 50 MiB and
  // peaking at 90 gives 40, or 2.00x for a 20 MiB file.
  const double exportPeak = bench::peakGrowthMiB([&] { exportBookmarks("Chrome", chromePath); });
  std::printf("memory beyond the process's own: count %.1f MiB (%.2fx the file), export %.1f MiB (%.2fx)\n",
              countPeak, countPeak / fileMiB, exportPeak, exportPeak / fileMiB);
  // Covers this process alone: the generated text and the timed runs count, the two forked
  // children do not.
  bench::printMemory("Peak memory at the end:");
  return 0;
}
