// miravo-render --all: a game's whole soundtrack exported to a folder, with
// a progress line on a terminal, JSON lines with --json, and the rows that
// could not be written listed at the end. Ctrl-C cancels: the rows under way
// stop and leave no file behind.
#pragma once

#include "settings/settings_record.h"
#include "tools/render/render_job.h"
#include "tools/render/render_options.h"

namespace miravo::render {

// Some rows were written, not all (missing data, files kept).
inline constexpr int kExitIncomplete = 3;

int RunExport(const RenderOptions& options, const RenderContext& context, const settings::SettingsRecord& record);

}  // namespace miravo::render
