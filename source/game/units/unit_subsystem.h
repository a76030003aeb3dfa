// The units subsystem: the unit database ("UnitDatabase" to scripts), the
// unit type records read from the unit definition files.
//
// Stage unit_database makes the empty database over the stats-block
// templates (the stats subsystem's), in the context's editor mode;
// unit_definitions loads the extension factory's script class the context
// names (extension descriptions ask it while the definitions are read) and
// then the definitions of the units folder (a file whose XML does not parse
// throws the XML reader's error). Stopping unit_database deletes the
// database, whose extension factory holds script values; it goes after the
// world, whose units refer to its types, and before the templates its
// records read. Main thread only.
#pragma once

#include <memory>

#include "script/subsystem.h"

class UnitDatabase;

namespace kvr {

class Subsystems;

class UnitSubsystem final : public Subsystem {
public:
    explicit UnitSubsystem(Subsystems& subsystems);
    ~UnitSubsystem() override;

    void start(Stage stage) override;
    void stop(Stage stage) override;

    // Null before the stage (or after stop).
    UnitDatabase* database() const { return database_.get(); }

private:
    Subsystems& subsystems_;
    std::unique_ptr<UnitDatabase> database_;
};

}  // namespace kvr
