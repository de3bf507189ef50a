/*
 * Places the text of a picture either by drawing it at once through cairo or by recording each
 * string with its device position, rotation, size and colour so it can be written out as SVG text.
 * While drawing, callers send every string through show. In Keep mode, svgElements turns the
 * recorded items into <text> lines, and addToSvg inserts them as one group into the SVG file cairo
 * has already finished, so addToSvg must run only after that file is written.
 */
#include "plot/plot_text.h"

#include <cmath>
#include <cstdio>

#include "common/tool.h"

namespace draveko::tool {

namespace {

// Text for XML: markup characters as entities, control characters as
// blanks (XML allows none of them).
std::string xmlText(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    }
  }
  return out;
}

std::string svgNumber(double v) {
  char buf[32];
  // Values within 0.005 of zero print as 0.00, so a tiny negative such as -0.001 never appears as
  // -0.00.
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
  return buf;
}

// Picks the nearest of SVG's three anchors: ax 0.3 gives middle and ax 0.8 gives end.
const char* svgAnchor(double ax) { return ax < 0.25 ? "start" : ax < 0.75 ? "middle" : "end"; }

}  // namespace

double textWidth(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, textAsUtf8(s).c_str(), &e);
  return e.x_advance;
}

void TextLayer::show(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay) {
  const std::string text = textAsUtf8(s);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // The capital height is taken as 0.72 of the ascent; y + ay * cap moves the baseline down, so
  // with an ascent of 10 and ay 1 the baseline lies 7.2 below y and y marks the capitals' top.
  const double cap = fe.ascent * 0.72;
  if (mode_ == Mode::Draw) {
    // With ax 0.5 and an advance of 40, the text starts 20 left of x.
    cairo_move_to(cr, x - ax * textWidth(cr, text), y + ay * cap);
    cairo_show_text(cr, text.c_str());
    return;
  }
  // In Keep mode only the vertical shift is applied here; the horizontal anchoring is left to
  // SVG's text-anchor.
  Item item{text, x, y + ay * cap, 0.0, 0.0, 0.0, 0.0, 0.0, svgAnchor(ax)};
  cairo_user_to_device(cr, &item.x, &item.y);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The angle is that of the transformed x axis; device y points down, so it is clockwise as SVG
  // rotates.
  item.angle = std::atan2(m.yx, m.xx) * 180.0 / M_PI;
  cairo_matrix_t font;
  cairo_get_font_matrix(cr, &font);
  // The font size is scaled by the length of the transformed x unit, which gives the size in
  // device units when user space is scaled.
  item.size = font.xx * std::hypot(m.xx, m.yx);
  double alpha = 1.0;
  cairo_pattern_get_rgba(cairo_get_source(cr), &item.red, &item.green, &item.blue, &alpha);
  items_.push_back(item);
}

std::string TextLayer::svgElements() const {
  std::string out;
  for (const Item& t : items_) {
    char colour[48];
    // Each channel is rounded to the nearest step of 0..255, so 0.5 gives 128.
    std::snprintf(colour, sizeof colour, "rgb(%d,%d,%d)", static_cast<int>(t.red * 255.0 + 0.5),
                  static_cast<int>(t.green * 255.0 + 0.5), static_cast<int>(t.blue * 255.0 + 0.5));
    out += "<text x=\"" + svgNumber(t.x) + "\" y=\"" + svgNumber(t.y) + "\" font-size=\"" +
           svgNumber(t.size) + "\" fill=\"" + colour + "\" text-anchor=\"" + t.anchor + "\"";
    // A rotation below a hundredth of a degree is left out; otherwise it turns about the text's
    // anchor point.
    if (std::fabs(t.angle) > 0.01)
      out += " transform=\"rotate(" + svgNumber(t.angle) + " " + svgNumber(t.x) + " " +
             svgNumber(t.y) + ")\"";
    out += ">" + xmlText(t.text) + "</text>\n";
  }
  return out;
}

void TextLayer::addToSvg(const std::string& path) const {
  std::string svg = readFile(path, "picture");
  const size_t end = svg.rfind("</svg>");
  if (end == std::string::npos) toolFail(path + " is not a finished SVG file", kToolCannotWrite);
  // Inserted before the last closing tag, so the text group is drawn after, and therefore over,
  // everything cairo drew.
  svg.insert(end, "<g id=\"text\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n" +
                      svgElements() + "</g>\n");
  writeFile(path, svg);
}

}  // namespace draveko::tool
