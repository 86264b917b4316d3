/*
 * Translates version 2.2 frame ids through a constant table, so that ParseV22Frames files its
 * frames under the same four-character keys as later versions and GetFrameText looks them up
 * alike.
 */
#include "tags/id3v2_frame_ids.h"

#include <array>
#include <utility>

namespace miravo::tags {

namespace {

// Ordered by the four-character id, not the one searched for, so a binary search on the first
// member would miss entries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 60> kV22Ids = {{
    {"CRA", "AENC"}, {"PIC", "APIC"}, {"COM", "COMM"}, {"EQU", "EQUA"}, {"ETC", "ETCO"}, {"GEO", "GEOB"},
    {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"CNT", "PCNT"}, {"POP", "POPM"}, {"BUF", "RBUF"},
    {"RVA", "RVAD"}, {"REV", "RVRB"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"},
    {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
    {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TKE", "TKEY"},
    {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOT", "TOAL"}, {"TOF", "TOFN"}, {"TOL", "TOLY"},
    {"TOA", "TOPE"}, {"TOR", "TORY"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRK", "TRCK"}, {"TRD", "TRDA"}, {"TSI", "TSIZ"}, {"TRC", "TSRC"},
    {"TSS", "TSSE"}, {"TYE", "TYER"}, {"TXX", "TXXX"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WCM", "WCOM"},
    {"WCP", "WCOP"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
}};

}  // namespace

std::string_view MapV22FrameId(std::string_view id) {
  for (const auto& [v22, v23] : kV22Ids) {
    // The view points into a string literal and stays valid after the call.
    if (v22 == id) return v23;
  }
  // Also four characters, as FrameId reads four; zero padding ends up here too.
  return "XXXX";
}

}  // namespace miravo::tags
