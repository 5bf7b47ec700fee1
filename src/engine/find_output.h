// What the find driver does to the occurrences of a pass and to its search region: the poses
// taken from the pyramid level (and the search frame of a calibrated target) back to target
// pixels or world units, the level test of the search region, and the edge list of the first pass.
#pragma once

#include <cstdint>

class COccurrenceRecord;

// What the conversion reads of the pass.
struct CFindPassFrame {
  double levelScale = 1.0;           // k = 1 / 2^level
  bool targetCalibrated = false;
  double pixelSize = 1.0;            // s of the search frame p w + o
  double worldOffsetX = 0.0;         // o
  double worldOffsetY = 0.0;
  bool imageTarget = true;           // an edge-result target gets no region offset
  double regionX = 0.0;              // x1, y1 of the search region (with an engine's origin)
  double regionY = 0.0;
  bool aspectInX = false;            // the aspect-ratio mode is 0x80000
  double aspectRatio = 1.0;
  bool edgeResultWithoutGeometry = false;  // an edge-result target whose geometry byte is 0
};

// What the conversion reads of the record's model.
struct CFindModelFrame {
  std::int64_t userLabel = 0x20000000;
  double referenceX = 0.0;           // the reference point as the model converts it: through
  double referenceY = 0.0;           // its calibration, else times its pixel scale
  double referenceAngle = 0.0;       // radians
  double scaleQuotient = 1.0;        // q: the first scale field over the second
  bool calibrated = false;
  double worldOffsetX = 0.0;         // of a calibrated model
  double worldOffsetY = 0.0;
  bool anyPolarity = false;          // the model's own query answers no
};

// The user label of a model: Z_DEFAULT becomes 0x20000000.
std::int64_t OutputUserLabel(std::int64_t label) noexcept;

// Converts one record of the pass: label; P := P I (k != 1), P M (calibrated model), L P
// (k != 1), then C P for a calibrated target or the region origin added for an image target;
// P := P S; position from the reference point (X times the aspect ratio in mode 0x80000 without
// calibration); the angle in degrees [0, 360) clockwise; the scale times q; the inverse pose;
// polarity 4 for an edge-result target without geometry or a model that answers no.
void ConvertOccurrence(COccurrenceRecord& record, const CFindPassFrame& pass, const CFindModelFrame& model);

// The level test of a search region in target pixels: its level coordinates (v + 0.5) k - 0.5
// wider and higher than 2 and overlapping the target's inner part (offset + 2 to offset + size -
// 3, at the level).
bool SearchRegionUsable(const double region[4], double offsetX, double offsetY, double sizeX, double sizeY,
                        double levelScale) noexcept;

// The first pass of the first search mode prepares its target with the first-level edge sets
// exactly when the resolved first and last levels differ.
bool UseFirstLevelEdges(std::int64_t firstLevel, std::int64_t lastLevel) noexcept;
