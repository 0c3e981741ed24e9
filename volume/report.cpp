// Placeholder until the real implementation lands: every operation fails.
#include "volume/report.h"
namespace ferry {
MsgAnswer message_box(ReportState*, const std::string&, MsgButtons, MsgIcon) { return MsgAnswer::ok; }
std::string format_message(const char* fmt, ...) { return fmt; }
std::string error_report_text(const VolumeState&, char, int) { return {}; }
void error_report(VolumeState&, char, int) {}
void activity_reset(ReportState*) {}
void activity_tick(ReportState*, int) {}
void progress_report(ReportState*, std::uint32_t) {}
int progress_percent(const ReportState&, std::uint32_t) { return 0; }
}  // namespace ferry
