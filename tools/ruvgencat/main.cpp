// ruvgencat: compiles POSIX gencat message source files into a catalog file.
// Usage: ruvgencat <catalog file> <source file>...   ("-" reads standard input)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "catalog_writer.h"
#include "gencat_source.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::cerr << "usage: ruvgencat <catalog file> <source file>...\n";
    return 2;
  }
  CatalogMessages msgs;
  std::vector<std::string> errors;
  for (int i = 2; i < argc; i++) {
    std::string name = argv[i], text;
    if (name == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
      std::ifstream in(name, std::ios::binary);
      if (!in) {
        std::cerr << "ruvgencat: cannot read " << name << "\n";
        return 1;
      }
      std::ostringstream ss;
      ss << in.rdbuf();
      text = ss.str();
    }
    parseGencatSource(name == "-" ? "<stdin>" : name, text, msgs, errors);
  }
  for (const auto &e : errors) std::cerr << "ruvgencat: " << e << "\n";
  if (!errors.empty()) return 1;  // the old catalog stays as it was
  std::string image = buildCatalogImage(msgs);
  if (image.empty()) {
    std::cerr << "ruvgencat: no messages to write (a catalog needs at least one set)\n";
    return 1;
  }
  std::string err;
  if (!writeFileAtomically(argv[1], image, err)) {
    std::cerr << "ruvgencat: " << err << "\n";
    return 1;
  }
  return 0;
}
