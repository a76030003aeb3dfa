// Mistakes in the user's data files, said one way.
//
// A value of a data file that names nothing (a template, a scene object, a
// font, a file) is said in one line on standard error, and the loader goes
// on as the format says:
//
//     [<component>] <file>(<line>): <attribute>="<value>" <what> (did you mean <near>?)
//
// (the hint only when a known name is near, utility/text/near_name.h). An
// error that ends the run keeps its own text and names the same place after
// it: "<text> (in <file>(<line>): <attribute>="<value>")". A node that no
// file holds (made by a script) is placed at the calling script's line.
//
// Main thread only: the warnings go through script::warn and the file hints
// ask the virtual file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

// Where a value of a data file was written, kept for messages that come
// later than the reading (a body made from a description, a movie's font
// fetched when it plays).
struct DataPlace {
    // "<file>(<line>)", or the calling script's position for a node of no
    // file; empty when neither is known.
    std::string where;
    // `<attribute>="<value>"` (a long value cut short), or the element as
    // `<body name="crate">` (its name when it has one).
    std::string said;
    // The value as written, which near names are compared with.
    std::string value;

    // "<where>: <said>" (or what of it is known).
    std::string text() const;
};

DataPlace data_value_place(const XMLNode& node, script::idstring attribute);
DataPlace data_element_place(const XMLNode& node);

// " (in <place>)", for the end of an error's text; empty for no place.
std::string data_origin(const DataPlace& place);

// Warns as above: the place, what is wrong with the value, and the nearest
// of the known names.
void warn_data_place(std::string_view component, const DataPlace& place, std::string_view what,
                     const std::vector<std::string_view>& known = {});
void warn_data_value(std::string_view component, const XMLNode& node, script::idstring attribute,
                     std::string_view what, const std::vector<std::string_view>& known = {});
// As warn_data_place, once per line said.
void warn_data_place_once(std::string_view component, const DataPlace& place, std::string_view what,
                          const std::vector<std::string_view>& known = {});
// As warn_data_value, once per line said: for a file read again at every
// spawn (a scene model's), whose mistake is the same each time.
void warn_data_value_once(std::string_view component, const XMLNode& node, script::idstring attribute,
                          std::string_view what, const std::vector<std::string_view>& known = {});

// An attribute that a reader needs and the element lacks, while an
// attribute that no reader took is a slip of its name: " (attribute
// "<slip>" is not read: did you mean "<name>"?)", for the end of the
// absence's message; the slip is marked read, said here once. Empty when
// no slip is there.
std::string absent_attribute_hint(const XMLNode& node, script::idstring attribute);

// A name given a second time in one collection (two sounds of one name in
// a bank, two objects of one name in a movie), said where the second is
// written, with where the first was:
//
//     [<component>] <file>(<line>): <attribute>="<value>" names a second <kind> (the first at <first>);
//     <consequence>
//
// `first` is the first's "<file>(<line>)" (XMLNode::location_text).
void warn_named_twice(std::string_view component, const XMLNode& node, script::idstring attribute,
                      std::string_view kind, std::string_view first, std::string_view consequence);

// Whether the virtual file system holds the path, as a folder or as a
// file; true without a file system (nothing to ask).
bool data_path_is_there(const std::string& path, bool folder);

// " (did you mean <path>?)" when the virtual file system holds a path near
// the one given: each step that is not there replaced by the nearest name of
// its folder (files for the last step unless `folder`); empty when none is
// near or the path is there.
std::string did_you_mean_path(const std::string& path, bool folder = false);

}  // namespace kvr
