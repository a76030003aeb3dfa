// Makings that run scripts, entered again.
//
// Making an object can run scripts (a unit's extensions are created, a GUI
// object's first frame runs), and while they run, whoever makes it is half
// made: a GUI unit element has no unit yet, a table has not filed its cell.
// Those scripts may ask for the same making again (the element's unit, which
// would spawn a second one that the first spawn then overwrites). The holder
// keeps a MakingFlag for each such making, and the making holds a Making
// token on it across the call-outs and whatever it writes afterwards:
//
//     const script::Making making(unit_making_);
//     if (!making) return;  // entered again: the first making finishes once
//     const ScriptValue made = host->spawn(type_);  // runs the unit's scripts
//     ...
//     handle_ = made;
//
// A making entered again while its token stands makes nothing (the token
// answers false). A script member that would start it refuses first with a
// script error that names the member and the making (MakingFlag::refuse),
// so the script that asked learns why, and the error ends the outer making as
// any error of its scripts does.
//
// The flag lives in the holder. A holder of a script-visible kind that the
// scripts destroy meanwhile is retired, never freed, while a native frame may
// hold it (script/library_helper.h), so the token's end may still write it.
//
// scripts/check-makings (ctest `makings`) finds every function of source/ that
// makes an object through a making that runs scripts and then writes its own
// members, and refuses one that constructs no token before the making, unless
// docs/architecture.md ("Makings that run scripts") says why entering it
// again is sound. Main thread only.
#pragma once

#include <string_view>

namespace kvr::script {

class MakingFlag {
public:
    MakingFlag() = default;
    MakingFlag(const MakingFlag&) = delete;
    MakingFlag& operator=(const MakingFlag&) = delete;

    bool under_way() const { return under_way_; }
    // While the making is under way, throws TSError
    // "[<component>] <member>: <making>" (making: what is under way, as
    // `the unit element "u" is still making its unit`); else nothing.
    void refuse(std::string_view component, std::string_view member, std::string_view making) const;

private:
    friend class Making;
    bool under_way_ = false;
};

class Making {
public:
    explicit Making(MakingFlag& flag) : flag_(flag), entered_(!flag.under_way_) { flag_.under_way_ = true; }
    ~Making() {
        if (entered_) flag_.under_way_ = false;
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;

    // False when the making was under way already: the caller makes nothing.
    explicit operator bool() const { return entered_; }

private:
    MakingFlag& flag_;
    bool entered_;
};

}  // namespace kvr::script
