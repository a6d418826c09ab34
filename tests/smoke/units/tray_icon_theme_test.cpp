// The tray's state icons as a panel draws them from the icon theme (light and dark bars, the
// symbolic forms recoloured), and the copy of the theme the shell writes where it is not installed.
#include "shell/gtk/icon_theme.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "embedded_images.h"
#include "startup/app_config.h"
#include "support/temp_home.h"
#include "tray/tray_icon.h"

namespace tw::shell::gtk {
namespace {

namespace fs = std::filesystem;

const std::vector<TrayImage> kDesigns = {TrayImage::PromptDimmed, TrayImage::PromptSolid,
                                         TrayImage::Badge};

struct Rgb {
  double r, g, b;
};
constexpr Rgb kLightBar{0.94, 0.94, 0.94};
constexpr Rgb kDarkBar{0.17, 0.17, 0.17};

double luminance(const Rgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// What a panel of colour `bar` shows: the icon composited over it, and where the icon is solid.
struct Drawn {
  std::vector<Rgb> pixels;
  std::vector<bool> solid;  // alpha at least half the icon's strongest: its shape, whatever its tint
  int size = 0;
};

Drawn composite(GdkPixbuf* icon, const Rgb& bar) {
  Drawn out;
  out.size = gdk_pixbuf_get_width(icon);
  const guchar* data = gdk_pixbuf_get_pixels(icon);
  const int stride = gdk_pixbuf_get_rowstride(icon);
  const int channels = gdk_pixbuf_get_n_channels(icon);
  std::vector<double> alpha;
  for (int y = 0; y < gdk_pixbuf_get_height(icon); ++y) {
    for (int x = 0; x < out.size; ++x) {
      const guchar* p = data + y * stride + x * channels;
      double a = channels == 4 ? p[3] / 255.0 : 1.0;
      out.pixels.push_back({p[0] / 255.0 * a + bar.r * (1 - a), p[1] / 255.0 * a + bar.g * (1 - a),
                            p[2] / 255.0 * a + bar.b * (1 - a)});
      alpha.push_back(a);
    }
  }
  double strongest = 0;
  for (double a : alpha) strongest = std::max(strongest, a);
  for (double a : alpha) out.solid.push_back(a > 0 && a >= strongest / 2);
  return out;
}

// Pixels that stand out from the bar: what the eye reads the icon by.
int contrasting(const Drawn& drawn, const Rgb& bar) {
  int n = 0;
  for (const Rgb& p : drawn.pixels) n += std::fabs(luminance(p) - luminance(bar)) > 0.3;
  return n;
}

int shape_difference(const Drawn& a, const Drawn& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.solid.size(); ++i) n += a.solid[i] != b.solid[i];
  return n;
}

bool same_pixels(const Drawn& a, const Drawn& b) {
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (std::fabs(a.pixels[i].r - b.pixels[i].r) + std::fabs(a.pixels[i].g - b.pixels[i].g) +
            std::fabs(a.pixels[i].b - b.pixels[i].b) > 1e-9) {
      return false;
    }
  }
  return true;
}

// Connected regions of `in` (4-neighbours).
int regions(const std::vector<bool>& in, int size) {
  std::vector<bool> seen(in.size(), false);
  int count = 0;
  for (int start = 0; start < size * size; ++start) {
    if (!in[start] || seen[start]) continue;
    ++count;
    std::vector<int> stack{start};
    seen[start] = true;
    while (!stack.empty()) {
      int at = stack.back();
      stack.pop_back();
      int x = at % size, y = at / size;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& [nx, ny] : next) {
        int i = ny * size + nx;
        if (nx >= 0 && ny >= 0 && nx < size && ny < size && in[i] && !seen[i]) {
          seen[i] = true;
          stack.push_back(i);
        }
      }
    }
  }
  return count;
}

class PanelTheme : public ::testing::Test {
 protected:
  PanelTheme() : theme_(gtk_icon_theme_new()) {
    const gchar* path[] = {TARNWICK_SOURCE_DIR "/icons"};
    gtk_icon_theme_prepend_search_path(theme_, path[0]);
  }
  ~PanelTheme() override { g_object_unref(theme_); }

  // The icon a panel of `size` pixels draws for `name`, as plain colours or recoloured in `fg`.
  GdkPixbuf* load(const std::string& name, int size, const GdkRGBA* fg = nullptr,
                  std::string* file = nullptr) {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme_, name.c_str(), size, GtkIconLookupFlags{});
    EXPECT_NE(info, nullptr) << name;
    if (info == nullptr) return nullptr;
    if (file != nullptr) *file = gtk_icon_info_get_filename(info);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = fg == nullptr ? gtk_icon_info_load_icon(info, &error)
                                      : gtk_icon_info_load_symbolic(info, fg, nullptr, nullptr,
                                                                    nullptr, nullptr, &error);
    g_object_unref(info);
    EXPECT_NE(pixbuf, nullptr) << name << ": " << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    return pixbuf;
  }

  GtkIconTheme* theme_;
};

// At 22 px, on a light and on a dark bar, in colour and recoloured as symbolic icons: every state
// stands out from the bar, no two show the same pixels, and no two have the same shape.
TEST_F(PanelTheme, EveryStateReadsOnLightAndDarkBarsAndDiffersByShape) {
  struct Bar {
    const char* name;
    Rgb colour;
    GdkRGBA foreground;  // what a panel recolours symbolic icons with
  };
  const Bar bars[] = {{"light", kLightBar, {0.1, 0.1, 0.1, 1}}, {"dark", kDarkBar, {0.95, 0.95, 0.95, 1}}};
  for (const Bar& bar : bars) {
    for (bool symbolic : {false, true}) {
      std::vector<Drawn> drawn;
      for (TrayImage design : kDesigns) {
        std::string name = tray_icon_name(design) + (symbolic ? "-symbolic" : "");
        std::string file;
        GdkPixbuf* icon = load(name, 22, symbolic ? &bar.foreground : nullptr, &file);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), 22) << name;
        // Drawn for the size, not scaled from another one.
        if (!symbolic) {
          EXPECT_NE(file.find("/22x22/status/"), std::string::npos) << file;
        }
        drawn.push_back(composite(icon, bar.colour));
        g_object_unref(icon);
        EXPECT_GE(contrasting(drawn.back(), bar.colour), 25) << name << " on a " << bar.name << " bar";
      }
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        for (std::size_t j = i + 1; j < drawn.size(); ++j) {
          SCOPED_TRACE(tray_icon_name(kDesigns[i]) + " and " + tray_icon_name(kDesigns[j]) +
                       (symbolic ? " (symbolic)" : "") + " on a " + bar.name + " bar");
          EXPECT_FALSE(same_pixels(drawn[i], drawn[j]));
          EXPECT_GE(shape_difference(drawn[i], drawn[j]), 20);
        }
      }
    }
  }
}

// Drawn for each small size, the chevron keeps clear of the cursor bar: on its own as two solid
// shapes, and in the tile as two ink marks.
TEST_F(PanelTheme, ChevronKeepsClearOfTheBarAtEachDrawnSize) {
  for (int size : {16, 22, 24}) {
    SCOPED_TRACE(size);
    GdkPixbuf* online = load(tray_icon_name(TrayImage::PromptSolid), size);
    GdkPixbuf* sessions = load(tray_icon_name(TrayImage::Badge), size);
    ASSERT_TRUE(online != nullptr && sessions != nullptr);
    Drawn glyph = composite(online, kDarkBar);
    EXPECT_EQ(regions(glyph.solid, size), 2);
    Drawn tile = composite(sessions, kDarkBar);
    std::vector<bool> ink;
    // The mark: dark pixels well inside the tile (its edge is dark too).
    for (int i = 0; i < size * size; ++i) {
      int x = i % size, y = i / size;
      bool inside = x >= 2 && y >= 2 && x < size - 2 && y < size - 2;
      ink.push_back(inside && luminance(tile.pixels[i]) < 0.3);
    }
    EXPECT_EQ(regions(ink, size), 2);
    g_object_unref(online);
    g_object_unref(sessions);
  }
}

TEST(IconThemeCopy, WrittenCopyServesEachStateAtItsDrawnSize) {
  tw::test::TempHome home;
  const fs::path base = home.home() / "copy";
  const auto files = config::make_app_config().icon_theme;
  ASSERT_TRUE(write_icon_theme(base, files));

  GtkIconTheme* theme = gtk_icon_theme_new();
  const std::string folder = base.string();
  const gchar* path[] = {folder.c_str()};
  gtk_icon_theme_prepend_search_path(theme, path[0]);
  for (TrayImage design : kDesigns) {
    for (int size : {16, 22, 24}) {
      GtkIconInfo* info =
          gtk_icon_theme_lookup_icon(theme, tray_icon_name(design).c_str(), size, GtkIconLookupFlags{});
      ASSERT_NE(info, nullptr) << tray_icon_name(design) << " at " << size;
      const std::string drawn = std::to_string(size) + "x" + std::to_string(size);
      EXPECT_EQ(gtk_icon_info_get_filename(info),
                folder + "/hicolor/" + drawn + "/status/" + tray_icon_name(design) + ".png");
      g_object_unref(info);
    }
  }
  g_object_unref(theme);

  // A later start rewrites nothing that is already right, and mends what is not.
  const fs::path icon = base / "hicolor/22x22/status" / (tray_icon_name(TrayImage::Badge) + ".png");
  struct stat before {};
  ASSERT_EQ(::stat(icon.c_str(), &before), 0);
  tw::test::write_text(base / "hicolor/16x16/apps/dev.tarnwick.tray.png", "broken");
  ASSERT_TRUE(write_icon_theme(base, files));
  struct stat after {};
  ASSERT_EQ(::stat(icon.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_NE(tw::test::read_text(base / "hicolor/16x16/apps/dev.tarnwick.tray.png").value_or(""), "broken");

  const std::uint8_t byte = 0;
  for (const char* outside : {"../escaped.png", "/tmp/escaped.png", "hicolor/../../escaped.png"}) {
    EXPECT_FALSE(write_icon_theme(base, {ThemeFile{outside, {&byte, 1}}})) << outside;
  }
  EXPECT_FALSE(fs::exists(home.home() / "escaped.png"));
}

}  // namespace
}  // namespace tw::shell::gtk
