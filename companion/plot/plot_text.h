// The text of a picture. cairo draws it into a PNG; its SVG surface would
// draw every letter as an outline (no text a reader can search, select or
// copy), so for an SVG the text is kept here and written into the file as
// <text> elements over the drawing.
#pragma once
#include <cairo.h>

#include <string>
#include <vector>

namespace draveko::tool {

class TextLayer {
 public:
  enum class Mode { Draw, Keep };
  explicit TextLayer(Mode mode) : mode_(mode) {}

  // `s` at (x, y) of the current user space, in the current font size and
  // colour, anchored by ax (0 left, 0.5 centre, 1 right) and ay (0 the
  // baseline, 0.5 the middle of the capitals, 1 their top). A rotated user
  // space writes it rotated.
  void show(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay);

  // The kept text as SVG elements, one per line.
  std::string svgElements() const;
  // Puts the kept text into the SVG file that cairo finished at `path`,
  // over everything drawn (a kToolCannotWrite ToolError when it fails).
  void addToSvg(const std::string& path) const;

 private:
  struct Item {
    std::string text;     // UTF-8
    double x, y;          // the anchor, in the picture's coordinates
    double angle;         // degrees, clockwise as SVG turns
    double size;          // font size
    double red, green, blue;
    const char* anchor;   // SVG text-anchor
  };
  Mode mode_;
  std::vector<Item> items_;
};

// The advance of `s` in the current font.
double textWidth(cairo_t* cr, const std::string& s);

}  // namespace draveko::tool
