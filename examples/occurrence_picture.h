/* The occurrences of a find drawn on a colour picture, as zkel-find and the find demonstration
 * draw them: each one's box (yellow), model edges (green) and reference mark (red), with its
 * index and score beside the reference point (cyan on black) in the host's text font, enlarged
 * so that the labels stay readable on a picture of a million pixels and more. */
#ifndef ZKEL_EXAMPLES_OCCURRENCE_PICTURE_H
#define ZKEL_EXAMPLES_OCCURRENCE_PICTURE_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "zor/zor.h"
#include "zorkel/zorkel.h"

/* What an application reads of an occurrence. */
struct Occurrence {
  double x, y, angle, scale, score;
};

/* Sets one pixel of a 3-band picture's pixels, when it lies inside. */
static void PaintPixel(unsigned char* pixels, ZorInt64 width, ZorInt64 height, ZorInt64 x, ZorInt64 y,
                       const unsigned char rgb[3]) {
  const size_t plane = (size_t)width * (size_t)height;
  int b;
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  for (b = 0; b < 3; ++b) pixels[(size_t)b * plane + (size_t)y * (size_t)width + (size_t)x] = rgb[b];
}

/* The labels, into a 3-band picture's pixels; 0 when the host refused a step. */
static int LabelOccurrences(unsigned char* pixels, ZorInt64 width, ZorInt64 height, ZorId graphic,
                            const struct Occurrence* found, ZorInt64 count) {
  static const unsigned char kText[3] = {0, 255, 255}, kBack[3] = {0, 0, 0};
  const ZorInt64 zoom = (ZorInt64)ceil(sqrt((double)width * (double)height) / 400.0) + 1;
  unsigned char cells[6 * 24 * 8];
  ZorId scratch = 0;
  ZorInt64 i;
  if (ZorBufferAlloc(ZorDefaultSystem(), 1, 6 * 24, 8, ZOR_UNSIGNED8, &scratch) == Z_NULL) return 0;
  /* The best last, so that its label stays whole where labels meet. */
  for (i = count - 1; i >= 0; --i) {
    char text[32];
    const int length = snprintf(text, sizeof text, "%lld: %.1f", (long long)i, found[i].score);
    const ZorInt64 left = (ZorInt64)floor(found[i].x) + 3 * zoom, top = (ZorInt64)floor(found[i].y) + 3 * zoom;
    ZorInt64 cx, cy, dx, dy;
    ZorGraphicColor(graphic, 0.0);
    ZorGraphicClear(graphic, scratch);
    ZorGraphicColor(graphic, 255.0);
    ZorGraphicText(graphic, scratch, 0.0, 0.0, text);
    if (!ZorBufferGet(scratch, cells, sizeof cells)) break;
    for (cy = -1; cy <= 8; ++cy) {
      for (cx = -1; cx <= 6 * length; ++cx) {
        const int lit = cy >= 0 && cy < 8 && cx >= 0 && cx < 6 * length && cells[cy * 6 * 24 + cx] != 0;
        for (dy = 0; dy < zoom; ++dy) {
          for (dx = 0; dx < zoom; ++dx) {
            PaintPixel(pixels, width, height, left + cx * zoom + dx, top + cy * zoom + dy, lit ? kText : kBack);
          }
        }
      }
    }
  }
  ZorBufferFree(scratch);
  return i < 0;
}

/* Labels and draws the occurrences of a result on a 3-band 8-bit picture; the labels go first,
 * so that the drawing stays whole over them. 0 (with the host's report) when a step failed. */
static int DrawOccurrences(ZorId picture, ZorId result, const struct Occurrence* found, ZorInt64 count) {
  const ZorInt64 width = ZorBufferInquire(picture, ZOR_SIZE_X), height = ZorBufferInquire(picture, ZOR_SIZE_Y);
  const size_t size = 3 * (size_t)width * (size_t)height;
  unsigned char* pixels = (unsigned char*)malloc(size);
  ZorId graphic = 0;
  int done = pixels != NULL && ZorGraphicAlloc(ZorDefaultSystem(), &graphic) != Z_NULL &&
             ZorBufferGet(picture, pixels, size) && LabelOccurrences(pixels, width, height, graphic, found, count) &&
             ZorBufferPut(picture, pixels, size);
  if (done) {
    ZorGraphicColor(graphic, ZOR_COLOR(255, 255, 0));
    ZkelDraw(graphic, result, picture, Z_DRAW_BOX, Z_ALL, Z_DEFAULT);
    ZorGraphicColor(graphic, ZOR_COLOR(0, 255, 0));
    ZkelDraw(graphic, result, picture, Z_DRAW_EDGES, Z_ALL, Z_DEFAULT);
    ZorGraphicColor(graphic, ZOR_COLOR(255, 0, 0));
    ZkelDraw(graphic, result, picture, Z_DRAW_POSITION, Z_ALL, Z_DEFAULT);
    done = ZorErrorCode() == ZOR_ERROR_NONE;
  }
  if (graphic != 0) ZorGraphicFree(graphic);
  free(pixels);
  return done;
}

#endif /* ZKEL_EXAMPLES_OCCURRENCE_PICTURE_H */
