// The kitty keyboard protocol, the terminal's side of it: the stack of flags
// the program pushes and pops, the answer to its query, and keys in the
// protocol's form.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal.h"

namespace harness {

class KittyKeyboard {
 public:
  // Takes the program's output. The protocol's sequences (CSI ? u, CSI > n u,
  // CSI < n u) are handled here, each where it stands, so that the answer to
  // a query keeps its place among the replies to the probes around it:
  // everything before it goes to show() first, then the answer is appended
  // to replies. Everything else goes to show(). A sequence split between two
  // pieces is held until its end comes.
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& show,
            std::string& replies);
  // The flags in force: those last pushed and not popped, 0 when none.
  int flags() const { return stack_.empty() ? 0 : stack_.back(); }
  // How many pushes are not popped.
  int depth() const { return static_cast<int>(stack_.size()); }
  // A key in the protocol's form for the flags in force, or "" when these
  // flags report nothing for it. event: 1 press, 3 release.
  std::string key(Key key, int event) const;

 private:
  std::vector<int> stack_;
  std::string pending_;
};

}  // namespace harness
