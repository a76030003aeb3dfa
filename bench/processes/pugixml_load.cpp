// pugixml_load FILE: parses an XML file with pugixml, as a small program
// that loads a data file would (load_file, default options), and prints the
// root element's name. The yardstick of the whole-process XML comparison.
#include <pugixml.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pugixml_load FILE\n");
        return 2;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(argv[1]);
    if (!result) {
        std::fprintf(stderr, "pugixml_load: %s\n", result.description());
        return 1;
    }
    std::printf("%s\n", document.document_element().name());
    return 0;
}
