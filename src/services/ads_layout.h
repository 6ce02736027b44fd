#pragma once
// Where the advertising banner sits, for every screen that must keep clear of it.
//
// The banner is a strip across the top of the screen, drawn by its own canvas over every
// scene. Screens leave that strip free by giving their root canvas
// `reservedTop = ads::kBannerHeight` (see platform/ui/canvas.h): everything anchored to the
// top then lays out below the strip, and the strip's height follows the canvas scale, so the
// HUD stays clear of the banner on a phone held upright as on a wide desktop window.

namespace ads {

/// Height of the banner strip in canvas units of the 1280x720 reference canvas (the default
/// CanvasScaler): a fingertip's height on every screen (45 points on a 390x844 phone, where
/// the standard banner is 50), 76 pixels at 1280x720.
inline constexpr float kBannerHeight = 76.0f;

}  // namespace ads
