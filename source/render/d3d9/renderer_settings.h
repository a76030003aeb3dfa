// The renderer settings file as the start-up reads it, and the render
// settings block it fills.
//
// The file (written by the start-up when it is missing or unreadable):
//
//     <renderer_config>
//       <d3d_device adapter="..." windowed="true" resolution="1024 768" refresh_rate="60"
//                   device="drawing"/>
//       <render_settings>
//         <variable name="fullscreen" value="true"/>
//       </render_settings>
//     </renderer_config>
//
// The root's name is not checked; element and attribute names are compared
// exactly. "d3d_device" sets all four display-mode values, an absent
// attribute giving "", false, 0 x 0 and 0, and the device ("drawing" or
// "memory"; absent: drawing where the program has a graphics layer) ("windowed" is true only for
// "true"; a "resolution" of one number is square; "refresh_rate" is a whole
// number from 0); a later one overwrites an earlier one. Each "variable"
// with both "name" and "value" under "render_settings" writes a number,
// string or boolean ("true") value of the block; other names and kinds are
// ignored. Everything else in the file is ignored. A refresh rate or a
// variable's number that is not wholly a finite one ("60Hz", "nan") is said
// on standard error with the file and line and is taken as absent (a
// variable keeps its value).
//
// Reading never appears in the file-access log and never writes a binary
// cache: both switches are off during the read and get their values back on
// every way out, parse errors included.
//
// Writing (write_renderer_settings): a comment that lists every adapter
// with its driver and display modes, then a configuration of the first
// adapter in the mode closest to 800 x 600 at 60 Hz (the earlier of equally
// close modes), windowed unless the context settings default to full
// screen; or, when the first adapter has no mode, the comment "FAILED
// WRITING DEFAULT CONFIGURATION, NO AVAILABLE DISPLAY MODES ON ANY
// ADAPTERS". Lines end in "\n"; the file ends in one zero byte. Adapters
// are listed without modes smaller than 800 x 600, unless that leaves none
// on any adapter. The written file is not recorded in the access log.
//
// Main thread only.
#pragma once

#include <string>

#include "render/d3d9/adapters.h"

namespace kvr {
class StatsBlock;
namespace wd3d {
class D3DRenderDeviceParameters;
}
}  // namespace kvr

// True when the file was loaded and applied; false, with nothing changed,
// when it cannot be loaded. Parse errors of the file and a "d3d_device"
// resolution that is not one or two numbers of 0 to
// D3DRenderDevice::max_mode_size ("800x600") throw kvr::ErrorWithCStack
// "[Application] <file>(<line>): the resolution ..." with the parameters
// and the block unchanged (the start-up writes the file anew).
bool read_renderer_settings(kvr::wd3d::D3DRenderDeviceParameters& parameters, kvr::StatsBlock& render_settings,
                            const std::string& path);

// The adapters as the settings file lists them (see Writing above).
kvr::wd3d::AdapterList list_adapters();
// The index of the default mode among the adapter's modes; -1 when it has
// none.
int default_display_mode(const kvr::wd3d::AdapterInfo& adapter);
// The file's text, without its zero byte.
std::string renderer_settings_text(const kvr::wd3d::AdapterList& adapters, bool default_to_fullscreen);
// Writes the file through the global virtual file system: to file, or to
// "renderer_settings.xml" when file is empty, whole or not at all
// (file_writer.h). Throws kvr::ErrorWithCStack "[Application] Cannot write
// <name>: <path>: <reason>" when there is no file system or the file cannot
// be written; an old file then stays as it was.
void write_renderer_settings(const std::string& file);

// Before the start-up writes the file anew: a copy of what stands there now
// (the user's values and comments) as file + ".bad", replacing an older
// copy. Answers the line that says so (or that the copy failed), for the
// caller to print once the new file is written, since a run that cannot
// write it must say only that; empty for a missing or empty file.
std::string keep_damaged_renderer_settings(const std::string& file);
