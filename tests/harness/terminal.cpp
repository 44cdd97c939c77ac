// The harness's terminal: libvterm as the screen, with the encodings and
// protocols of the terminals the games meet around it.
#include "harness/terminal.h"

#include <iconv.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "kitty_keyboard.h"
#include "utf8.h"
#include "wide_glyphs.h"

namespace harness {
namespace {

constexpr int kMaxSide = 1000;
constexpr uint32_t kWideTail = 0xFFFFFFFF;  // libvterm's right half of a wide glyph

void check_size(int cols, int rows) {
  if (cols < 1 || rows < 1 || cols > kMaxSide || rows > kMaxSide) {
    throw std::invalid_argument("terminal size out of range: " + std::to_string(cols) + "x" +
                                std::to_string(rows));
  }
}

struct VTermFree {
  void operator()(VTerm* vt) const { vterm_free(vt); }
};

struct IconvClose {
  void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

struct Terminal::Impl {
  explicit Impl(const TerminalOptions& options);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() = default;

  // libvterm writes replies and key bytes here.
  static void on_vterm_output(const char* s, size_t len, void* user) {
    static_cast<Impl*>(user)->vterm_out.append(s, len);
  }
  static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    Impl* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen = val->boolean != 0;
    return 1;
  }

  // Output for the screen (decoded as GBK when the terminal is), with the
  // replies to its probes queued in order.
  void show(std::string_view bytes);
  // UTF-8 into libvterm, ambiguous glyphs as stand-ins when they are wide.
  void write_utf8(std::string_view utf8);
  VTermScreenCell get_cell(int col, int row) const;
  void check_cell(int col, int row) const;
  void append_glyph(std::string& out, const VTermScreenCell& c) const;
  // The row's text and, for each glyph, its byte offset and column.
  std::string row_glyphs(int row, std::vector<std::pair<size_t, int>>* starts) const;

  int cols;
  int rows;
  std::unique_ptr<VTerm, VTermFree> vt;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  bool cursor_visible = true;
  bool alt_screen = false;

  // GBK output: the converter, and the start of a character split between pieces.
  std::unique_ptr<void, IconvClose> gbk;
  std::string gbk_pending;

  bool kitty = false;
  KittyKeyboard keyboard;

  // Ambiguous glyphs two columns wide: as stand-ins (see wide_glyphs.h).
  bool wide = false;
  WideGlyphs wide_glyphs;

  std::string utf8_pending;  // the start of a character split between pieces
  std::string vterm_out;     // libvterm's latest replies or key bytes
  std::string replies;       // replies not yet taken
};

Terminal::Impl::Impl(const TerminalOptions& options)
    : cols(options.cols),
      rows(options.rows),
      kitty(options.kitty_keyboard),
      wide(options.ambiguous_wide) {
  check_size(cols, rows);
  vt.reset(vterm_new(rows, cols));
  if (!vt) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt.get(), options.eight_bit ? 0 : 1);
  vterm_output_set_callback(vt.get(), &Impl::on_vterm_output, this);
  screen = vterm_obtain_screen(vt.get());
  callbacks.settermprop = &Impl::on_termprop;
  vterm_screen_set_callbacks(screen, &callbacks, this);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  if (options.gbk && options.eight_bit) {
    throw std::invalid_argument("a terminal is GBK or 8-bit, not both");
  }
  if (options.gbk) {
    iconv_t cd = ::iconv_open("UTF-8", "GB18030");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::system_error(errno, std::generic_category(), "iconv_open GB18030");
    }
    gbk.reset(cd);
  }
}

void Terminal::Impl::show(std::string_view bytes) {
  if (bytes.empty()) return;
  if (gbk) {
    // What a GBK terminal shows: each character decoded, an invalid byte as U+FFFD.
    gbk_pending.append(bytes);
    std::string utf8;
    char* in = gbk_pending.data();
    size_t in_left = gbk_pending.size();
    std::array<char, 4096> buf{};
    while (in_left > 0) {
      char* out = buf.data();
      size_t out_left = buf.size();
      const size_t r = ::iconv(static_cast<iconv_t>(gbk.get()), &in, &in_left, &out, &out_left);
      utf8.append(buf.data(), buf.size() - out_left);
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      if (errno == EINVAL) break;  // an incomplete character: wait for its rest
      utf8 += "\xef\xbf\xbd";
      ++in;
      --in_left;
    }
    gbk_pending.erase(0, gbk_pending.size() - in_left);
    write_utf8(utf8);
  } else {
    write_utf8(bytes);
  }
  // The replies to every probe in this piece of output, in order.
  replies += vterm_out;
  vterm_out.clear();
}

void Terminal::Impl::write_utf8(std::string_view utf8) {
  if (wide) {
    const std::string widened = wide_glyphs.widen(utf8);
    vterm_input_write(vt.get(), widened.data(), widened.size());
    return;
  }
  // libvterm shows a character split between two writes as U+FFFD: its start
  // waits here for its rest.
  utf8_pending.append(utf8);
  const size_t whole = complete_utf8_length(utf8_pending);
  vterm_input_write(vt.get(), utf8_pending.data(), whole);
  utf8_pending.erase(0, whole);
}

VTermScreenCell Terminal::Impl::get_cell(int col, int row) const {
  check_cell(col, row);
  VTermScreenCell c{};
  vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
  return c;
}

void Terminal::Impl::check_cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols || row >= rows) {
    throw std::out_of_range("cell (" + std::to_string(col) + ", " + std::to_string(row) +
                            ") outside the " + std::to_string(cols) + "x" + std::to_string(rows) +
                            " screen");
  }
}

void Terminal::Impl::append_glyph(std::string& out, const VTermScreenCell& c) const {
  for (size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
    append_utf8(out, wide ? WideGlyphs::original(c.chars[i]) : c.chars[i]);
  }
}

std::string Terminal::Impl::row_glyphs(int row, std::vector<std::pair<size_t, int>>* starts) const {
  check_cell(0, row);
  std::string text;
  for (int col = 0; col < cols; ++col) {
    const VTermScreenCell c = get_cell(col, row);
    if (c.chars[0] == kWideTail) continue;
    if (starts != nullptr) starts->emplace_back(text.size(), col);
    if (c.chars[0] == 0) {
      text += ' ';
      continue;
    }
    append_glyph(text, c);
  }
  return text;
}

// --- Terminal ------------------------------------------------------------

Terminal::Terminal(const TerminalOptions& options) : impl_(std::make_unique<Impl>(options)) {}
Terminal::~Terminal() = default;
Terminal::Terminal(Terminal&&) noexcept = default;
Terminal& Terminal::operator=(Terminal&&) noexcept = default;

void Terminal::feed(std::string_view bytes) {
  Impl& t = *impl_;
  if (!t.kitty) {
    t.show(bytes);
    return;
  }
  // The keyboard protocol's sequences are the terminal's business, not the
  // screen's.
  t.keyboard.feed(
      bytes, [&](std::string_view piece) { t.show(piece); }, t.replies);
}

std::string Terminal::take_replies() {
  return std::exchange(impl_->replies, std::string());
}

void Terminal::show_text(std::string_view utf8) {
  std::string shown;
  for (const char c : utf8) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  impl_->write_utf8(shown);
  impl_->vterm_out.clear();  // nobody asked
}

void Terminal::resize(int cols, int rows) {
  check_size(cols, rows);
  impl_->cols = cols;
  impl_->rows = rows;
  vterm_set_size(impl_->vt.get(), rows, cols);
}

std::string Terminal::key_down(Key key) {
  Impl& t = *impl_;
  if (t.kitty && t.keyboard.flags() != 0) return t.keyboard.key(key, 1);
  VTerm* vt = t.vt.get();
  t.vterm_out.clear();
  switch (key) {
    case Key::Up:
      vterm_keyboard_key(vt, VTERM_KEY_UP, VTERM_MOD_NONE);
      break;
    case Key::Down:
      vterm_keyboard_key(vt, VTERM_KEY_DOWN, VTERM_MOD_NONE);
      break;
    case Key::Left:
      vterm_keyboard_key(vt, VTERM_KEY_LEFT, VTERM_MOD_NONE);
      break;
    case Key::Right:
      vterm_keyboard_key(vt, VTERM_KEY_RIGHT, VTERM_MOD_NONE);
      break;
    case Key::Esc:
      vterm_keyboard_key(vt, VTERM_KEY_ESCAPE, VTERM_MOD_NONE);
      break;
    case Key::Enter:
      vterm_keyboard_key(vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
      break;
    case Key::Space:
      vterm_keyboard_unichar(vt, ' ', VTERM_MOD_NONE);
      break;
    case Key::Backspace:
      vterm_keyboard_key(vt, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE);
      break;
    case Key::Tab:
      vterm_keyboard_key(vt, VTERM_KEY_TAB, VTERM_MOD_NONE);
      break;
  }
  return std::exchange(t.vterm_out, std::string());
}

std::string Terminal::key_up(Key key) const {
  const Impl& t = *impl_;
  if (t.kitty && t.keyboard.flags() != 0) return t.keyboard.key(key, 3);
  return "";
}

int Terminal::kitty_flags() const {
  return impl_->keyboard.flags();
}

int Terminal::kitty_depth() const {
  return impl_->keyboard.depth();
}

int Terminal::cols() const {
  return impl_->cols;
}
int Terminal::rows() const {
  return impl_->rows;
}

std::string Terminal::row_text(int row) const {
  std::string text = impl_->row_glyphs(row, nullptr);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Terminal::screen_text() const {
  std::string text;
  for (int row = 0; row < impl_->rows; ++row) {
    if (row > 0) text += '\n';
    text += row_text(row);
  }
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

std::string Terminal::cell(int col, int row) const {
  const VTermScreenCell c = impl_->get_cell(col, row);
  if (c.chars[0] == kWideTail) return "";
  if (c.chars[0] == 0) return " ";
  std::string glyph;
  impl_->append_glyph(glyph, c);
  return glyph;
}

int Terminal::fg(int col, int row) const {
  const VTermScreenCell c = impl_->get_cell(col, row);
  if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) return kDefaultColor;
  return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : kDirectColor;
}

int Terminal::bg(int col, int row) const {
  const VTermScreenCell c = impl_->get_cell(col, row);
  if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) return kDefaultColor;
  return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : kDirectColor;
}

std::optional<std::pair<int, int>> Terminal::find_text(std::string_view utf8) const {
  if (utf8.empty()) return std::nullopt;
  for (int row = 0; row < impl_->rows; ++row) {
    std::vector<std::pair<size_t, int>> starts;
    const std::string text = impl_->row_glyphs(row, &starts);
    size_t at = text.find(utf8);
    while (at != std::string::npos) {
      // Only a match that starts on a glyph boundary counts.
      const auto it = std::find_if(starts.begin(), starts.end(),
                                   [&](const std::pair<size_t, int>& s) { return s.first == at; });
      if (it != starts.end()) return std::make_pair(it->second, row);
      at = text.find(utf8, at + 1);
    }
  }
  return std::nullopt;
}

std::pair<int, int> Terminal::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt.get()), &pos);
  return {pos.col, pos.row};
}

bool Terminal::cursor_visible() const {
  return impl_->cursor_visible;
}
bool Terminal::alt_screen() const {
  return impl_->alt_screen;
}

}  // namespace harness
