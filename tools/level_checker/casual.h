#pragma once
// The casual measure (casual.cpp): each level's clear rate for the tools' casual player.
#include <string>
#include <vector>

namespace checker {

/// Plays every level of the given modes (all when empty) `tries` times with the casual
/// player and prints each level's clear rate with its 95 % interval. False when a level
/// could not be played at all.
bool MeasureCasual(int tries, const std::vector<std::string>& modes);

}  // namespace checker
