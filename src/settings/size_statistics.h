// The six size statistics that the preprocess measures over the good models at the first level
// and the search reads: with p = model scale x tolerance, the smallest and the largest p, each also
// times the working scale, the largest model scale and the largest axis length. A settings part
// holds -1.0 in each until the preprocess writes them.
#pragma once

struct CSizeStatistics {
  double smallestTolerance = -1.0;  // the smallest p
  double smallestSpan = -1.0;       // the smallest p x the working scale
  double largestTolerance = -1.0;   // the largest p
  double matchingSpan = -1.0;       // the largest p x the working scale
  double largestModelScale = -1.0;
  double largestAxisLength = -1.0;

  bool operator==(const CSizeStatistics&) const = default;
};
