// zorvik-waterfall [FILE]: draws the waterfall page of a run from its JSON
// Lines (zorvik -json), read from FILE or standard input, to standard
// output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "page/page.h"
#include "page/trace.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs("Usage: zorvik-waterfall [FILE] > page.html\n", stderr);
    return 1;
  }
  std::ostringstream text;
  if (argc == 2 && std::string(argv[1]) != "-") {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "zorvik-waterfall: cannot read %s\n", argv[1]);
      return 1;
    }
    text << file.rdbuf();
  } else {
    text << std::cin.rdbuf();
  }
  zorvik::page::Trace trace;
  if (const zorvik::Error e = zorvik::page::ReadTrace(text.str(), &trace)) {
    std::fprintf(stderr, "zorvik-waterfall: %s\n", e.message().c_str());
    return 1;
  }
  const std::string page = zorvik::page::RenderPage(trace);
  if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size() ||
      std::fflush(stdout) != 0) {
    std::fputs("zorvik-waterfall: cannot write the page\n", stderr);
    return 1;
  }
  return 0;
}
