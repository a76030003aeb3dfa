// The search library's process-wide switches and the navigation search
// focus. The "search" console command changes them (script_search.h); the
// maps, graphs and navigation graphs read them. Main thread only.
#pragma once

namespace kvr {

struct SearchSettings {
    // Search-map finds draw their query sphere.
    bool search_debug = false;
    // Clustering draws its clusters.
    bool cluster_debug = false;
    // Search-graph searches draw their path.
    bool graph_debug = false;
    // Navigation-graph searches draw the nodes they expand and their path.
    bool nav_debug = false;
    // Weight of the remaining-distance estimate of navigation searches.
    float nav_focus = 1.4f;
};

// The process's switches.
SearchSettings& search_settings();

}  // namespace kvr
