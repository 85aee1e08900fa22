/*
 * Rebuilds a command line as a flat list of strings. ExpandArguments copies the program name and
 * passes each further argument to ExpandOne, which either replaces "@name" by the words of that
 * file, calling itself on every word, or hands the text to ExpandWildcard for a directory search.
 * Results are appended to one shared vector, so the order of the command line is kept.
 */
#include "platform/arguments.h"

#include <cctype>
#include <fstream>

#include "platform/dir_search.h"

namespace dos {
namespace {

// Bounds the recursion of ExpandOne: a response file that names itself ends here, because at depth
// 8 "@name" is no longer opened and goes on as an ordinary argument.
constexpr int kMaxResponseDepth = 8;
constexpr std::size_t kMaxResponseBytes = 1u << 20;

struct Word {
  std::string text;
  bool quoted;
};

// Words of a response file: white space separates, double quotes group.
// Returns false when the file cannot be read.
bool ReadResponseWords(const std::string& path, std::vector<Word>& words) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string content;
  content.reserve(4096);
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    content.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Words are split only after the whole file is read, so an oversized file fails with `words`
    // still empty.
    if (content.size() > kMaxResponseBytes) return false;
  }
  std::size_t i = 0;
  while (i < content.size()) {
    while (i < content.size() && std::isspace(static_cast<unsigned char>(content[i]))) ++i;
    if (i >= content.size()) break;
    Word word{{}, false};
    while (i < content.size() && !std::isspace(static_cast<unsigned char>(content[i]))) {
      // Quotes may open inside a word: a"b c"d becomes the single word ab cd, and the whole word
      // then counts as quoted. An unclosed quote runs to the end of the content.
      if (content[i] == '"') {
        word.quoted = true;
        ++i;
        while (i < content.size() && content[i] != '"') word.text.push_back(content[i++]);
        if (i < content.size()) ++i;
      } else {
        word.text.push_back(content[i++]);
      }
    }
    words.push_back(std::move(word));
  }
  return true;
}

void ExpandWildcard(const std::string& argument, std::vector<std::string>& out) {
  const std::size_t slash = argument.find_last_of('/');
  const std::string prefix = slash == std::string::npos ? std::string() : argument.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? argument : argument.substr(slash + 1);
  if (!HasWildcards(last) || HasWildcards(prefix)) {
    out.push_back(argument);
    return;
  }
  SearchRec rec;
  const std::size_t before = out.size();
  for (int r = FindFirst(argument, attr::kAnyFile & ~attr::kHidden, rec); r == 0; r = FindNext(rec))
    out.push_back(prefix + rec.name);
  if (out.size() == before) out.push_back(argument);
}

void ExpandOne(const std::string& argument, bool quoted, int depth, const ExpandOptions& options,
               std::vector<std::string>& out) {
  if (!quoted && options.response_files && argument.size() > 1 && argument[0] == '@' &&
      depth < kMaxResponseDepth) {
    std::vector<Word> words;
    if (ReadResponseWords(argument.substr(1), words)) {
      for (const Word& word : words) ExpandOne(word.text, word.quoted, depth + 1, options, out);
      return;
    }
  }
  if (!quoted && options.wildcards) {
    ExpandWildcard(argument, out);
    return;
  }
  out.push_back(argument);
}

}  // namespace

std::vector<std::string> ExpandArguments(int argc, const char* const* argv,
                                         const ExpandOptions& options) {
  std::vector<std::string> out;
  if (argc <= 0 || argv == nullptr) return out;
  out.emplace_back(argv[0] ? argv[0] : "");
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) break;
    ExpandOne(argv[i], false, 0, options, out);
  }
  return out;
}

}  // namespace dos
