/*
 * Builds a host argparse parser for positional text words, an optional float --ratio and a --stats
 * flag, then parses the program arguments into a SiftRequest. The words are joined with single
 * spaces; when that join is empty, all of standard input is read instead.
 */
#include "commands/vemora_sift_command.h"

namespace commands {

namespace nb = nanobind;
using namespace nb::literals;

SiftRequest parse_sift_args() {
  nb::object parser =
      nb::module_::import_("argparse")
          .attr("ArgumentParser")("description"_a =
                                      "Prune English prose to its most informative words with the learned model.");
  parser.attr("add_argument")("text", "nargs"_a = "*", "help"_a = "the text to prune (default: standard input)");
  parser.attr("add_argument")("--ratio", "type"_a = nb::module_::import_("builtins").attr("float"),
                              "default"_a = nb::none(), "help"_a = "share of prunable words to keep (0.2 to 0.95)");
  parser.attr("add_argument")("--stats", "action"_a = "store_true", "help"_a = "print the savings record as JSON");
  nb::object args = parser.attr("parse_args")();
  SiftRequest req{nb::str(" ").attr("join")(args.attr("text")), args.attr("ratio"), nb::cast<bool>(args.attr("stats"))};
  // A single empty-string argument also joins to an empty text, so it reads standard input too.
  if (nb::len(req.text) == 0) req.text = nb::module_::import_("sys").attr("stdin").attr("read")();
  return req;
}

}  // namespace commands
