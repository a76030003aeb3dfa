// Subsystems: the objects that hold each subsystem's state while the engine
// runs, and the stages and phases at which they start, step and stop.
//
// A subsystem object (the render device and what draws through it, the
// sound device, the network, the world...) lives in the library it manages.
// That library's registration names it once, with the start-up stages it
// starts at and the phases it steps at (Registry::add_subsystem). The
// application makes one running set from the process's registry
// (subsystems.h), which makes every registered subsystem, starts them stage
// by stage, steps them phase by phase every frame and at every level change,
// and stops them in reverse.
//
// The lists below only name the stages and phases. The order they run in is
// one list each in application/start_up.h; within one stage or phase the
// subsystems run in registration order, lower libraries first.
//
// A subsystem finds the subsystems of lower libraries, and what the program
// provides (its main window), through the running set it is made with.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kvr {

// The start-up stages. Some name subsystems still to come; nobody starts
// at those yet.
#define TORVAN_START_STAGES(X)                                                              \
    X(context)          /* the context file and the data folder's file systems */         \
    X(scripts)          /* the script runtime */                                          \
    X(texture_database) /* the texture database, empty */                                 \
    X(stats_templates)  /* the stats-block templates and the render settings block */     \
    X(system_info)      /* the system information; too old a graphics API stops here */   \
    X(display)          /* the display parameters from the renderer settings file */      \
    X(device)           /* the render system, the render device and its environment */    \
    X(display_mode)     /* the first display mode; the window shown */                    \
    X(video_textures)   /* the video texture pool */                                      \
    X(unit_database)    /* the unit database, empty */                                    \
    X(animation_data)   /* animation definitions and state machines */                    \
    X(mass_units)       /* the mass-unit manager */                                       \
    X(world)            /* the world */                                                   \
    X(global_settings)  /* the global settings block, empty */                            \
    X(layer_setup)      /* the render layer set-up */                                     \
    X(global_library)   /* the scripts' combined library; what the registry offers */     \
    X(levels_document)  /* the levels document, empty */                                  \
    X(callback_lists)   /* the timed-callback lists */                                    \
    X(camera)           /* the camera the frame loop draws with */                        \
    X(video_player)     /* the video player */                                            \
    X(texture_sets)     /* the texture database's sets */                                 \
    X(batcher_registry) /* the atom batchers' instance structures */                      \
    X(texturizer)       /* the localizer and the silhouette texturizer */                 \
    X(input)            /* the input system */                                            \
    X(search)           /* the search structures */                                       \
    X(layers)           /* the render layers */                                           \
    X(scenes)           /* the scene configuration */                                     \
    X(sound)            /* the sound device */                                            \
    X(letterbox)        /* the letterbox mode */                                          \
    X(global_template)  /* the global settings from their template */                     \
    X(network)          /* the network */                                                 \
    X(matchmaking)      /* the matchmaking service */                                     \
    X(body_templates)   /* physics settings and body templates */                         \
    X(scene_models)     /* the scene-model loader */                                      \
    X(saved_games)      /* the saved games */                                             \
    X(lightmaps)        /* the radiosity generator and the lightmap manager */            \
    X(global_libraries) /* the scripts' root library, in its fixed order */               \
    X(unit_definitions) /* the unit definitions; the world's unit manager */              \
    X(effect_physics)   /* the effect physics */                                          \
    X(effects)          /* the effect definitions */                                      \
    X(clear_colour)     /* the device's clear colour */                                   \
    X(levels)           /* the levels document read */                                    \
    X(camera_data)      /* camera shakes and the camera database */                       \
    X(decals)           /* the decal definitions */                                       \
    X(gui_movies)       /* fonts and the GUI's movies */                                  \
    X(ready)            /* the start is over */

// The phases of a frame and of a level change. A frame runs the frame
// phases; a level load runs the unload phases, then loads the level's
// script and runs its "init", then the loaded phases (application/start_up.h
// lists each).
#define TORVAN_PHASES(X)                                                                    \
    /* A frame. */                                                                          \
    X(file_reads)       /* finished asynchronous reads handed over */                     \
    X(window_messages)  /* the main window's events */                                    \
    X(quit)             /* the end of the game, when asked for */                         \
    X(pause)            /* the pause request applied */                                   \
    X(level_loads)      /* level loads that scripts asked for */                          \
    X(saved_game)       /* a saved game's load that scripts asked for */                  \
    X(clocks)           /* the clocks advanced */                                         \
    X(occlusion)        /* the occluders of the last frame */                             \
    X(device)           /* the render target cleared; the letterbox */                    \
    X(input)            /* input devices and controllers */                               \
    X(idle)             /* the idle time */                                               \
    X(debug_drawing)    /* the frame's debug lines */                                     \
    X(search)           /* the search structures */                                       \
    X(video_pause)      /* video textures held while paused */                            \
    X(triggers)         /* queued input triggers */                                       \
    X(deflection)       /* the deflection manager */                                      \
    X(level_update)     /* the level script's "update" or "paused_update" */              \
    X(callbacks)        /* the timed-callback lists */                                    \
    X(world)            /* the world */                                                   \
    X(scenes)           /* the other scenes */                                            \
    X(video_textures)   /* video textures */                                              \
    X(sound_debug)      /* the sound device's debug view */                               \
    X(effect_physics)   /* the effect physics */                                          \
    X(level_render)     /* the level script's "render" */                                 \
    X(present)          /* the frame presented */                                         \
    X(sound)            /* the sound device */                                            \
    X(matchmaking)      /* the matchmaking service */                                     \
    X(network)          /* the network */                                                 \
    X(deferred_release) /* objects whose release waited for the frame's end */            \
    X(remote_commands)  /* the developer console's remote commands */                     \
    /* A level load, before the level's script. */                                          \
    X(unload_materials) /* the material manager emptied */                                \
    X(unload_scenes)    /* every scene reset */                                           \
    X(unload_gui)       /* the GUI's level resources */                                   \
    X(unload_deflection) /* the deflection manager emptied */                             \
    X(unload_lightmaps) /* the lightmap manager reset */                                   \
    X(unload_units)     /* the world's units deleted */                                   \
    X(unload_textures)  /* the dynamic texture scope freed */                             \
    X(unload_sounds)    /* every sound stopped */                                         \
    X(reset_clocks)     /* pause, frame counter and clocks back to the start */           \
    X(reset_input)      /* the input object reset */                                      \
    X(reset_search)     /* the search structures emptied */                               \
    X(reset_callbacks)  /* the timed-callback lists emptied */                            \
    X(switch_bundle)    /* the level's name and bundle */                                 \
    X(reset_containers) /* level-scoped script containers emptied */                      \
    /* A level load, after the level script's "init". */                                    \
    X(loaded_units)     /* the unit manager's first step */                               \
    X(loaded_sounds)    /* the level's wave banks */                                      \
    X(loaded_video)     /* the video player back to full */                               \
    X(loaded_device)    /* the device's resources rebuilt */

#define TORVAN_ENUMERATOR(name) name,
enum class Stage : std::uint8_t { TORVAN_START_STAGES(TORVAN_ENUMERATOR) };
enum class Phase : std::uint8_t { TORVAN_PHASES(TORVAN_ENUMERATOR) };
#undef TORVAN_ENUMERATOR

#define TORVAN_COUNT(name) +1
inline constexpr std::size_t stage_count = 0 TORVAN_START_STAGES(TORVAN_COUNT);
inline constexpr std::size_t phase_count = 0 TORVAN_PHASES(TORVAN_COUNT);
#undef TORVAN_COUNT

std::string_view name_of(Stage stage);
std::string_view name_of(Phase phase);

// What the phases of one frame share. The clocks phase sets the times; a
// level change's phases get a frame of zeros.
struct Frame {
    // Set at the pause phase for the rest of the frame.
    bool paused = false;
    // Seconds: the real step, and the times and steps of the "main" and
    // "game" timers.
    float wall_step = 0.0f;
    float main_time = 0.0f;
    float main_step = 0.0f;
    float game_time = 0.0f;
    float game_step = 0.0f;
    // Set by a step when the game is to end: no later phase runs.
    bool end = false;
};

// Thrown by a start that has told the user why the engine cannot run (a
// graphics API too old, say): the start-up stops without a crash report.
class StartDeclined : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Subsystem {
public:
    Subsystem() = default;
    Subsystem(const Subsystem&) = delete;
    Subsystem& operator=(const Subsystem&) = delete;
    virtual ~Subsystem() = default;

    // Runs once at each of its stages, in the start-up order. Failures throw
    // the subsystem's own error, which ends the start-up.
    virtual void start(Stage stage) = 0;
    // Runs once for each stage whose start was called (also one that threw,
    // so it copes with what is half made), in the reverse order, and undoes
    // what that stage made. Throws nothing.
    virtual void stop(Stage) {}
    // Runs at each of its phases.
    virtual void step(Phase, Frame&) {}
};

}  // namespace kvr
