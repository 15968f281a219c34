#pragma once
// The kill loops' driver: a step program run once per step, side by side.
#include <map>
#include <string>
#include <vector>

namespace sealingtest {

// Starts program once per step (arguments: the step, fixedArgs, then the
// outcome file in place), side by side, until a step finishes without being
// killed (its outcome starts with "finished"); the outcomes by step, and that
// step in *last (0 when none did within 3000 steps).
std::map<int, std::string> RunKillSteps(const std::string& program, const std::vector<std::string>& fixedArgs,
                                        const std::string& place, int* last);

}  // namespace sealingtest
