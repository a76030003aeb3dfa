#include "script/compiler/intermediate.h"

#include <ostream>

namespace kvr::script {

void Parser::ImInstruction::print(std::ostream& out) const {
    print_text(out);
    out << '\n';
    out.flush();
}

void Parser::ImInstruction::print_text(std::ostream&) const {}

void Parser::ImGotoCond::print_text(std::ostream& out) const {
    static const char* const names[] = {"\tbra\t", "\tbrif\t", "\tbrifn\t"};
    out << (condition >= always && condition <= if_false ? names[condition] : names[always]) << target;
}

void Parser::ImResizeParameters::print_text(std::ostream& out) const {
    out << "\tresize_parameters\t" << function->parameters.size();
}

}  // namespace kvr::script
