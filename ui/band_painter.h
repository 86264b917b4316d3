// Draws the analyzer's bars and peaks into the status back buffer. Every bar
// stands on the line y = 96; mono bars are 2 pixels wide from x = 176, stereo
// bars 1 pixel wide, left from x = 176 and right from x = 265, with a cyan
// separator at x = 264.
#pragma once

#include <QImage>

#include "ui/band_analyzer.h"

namespace miravo::ui {

// The first column any bar is drawn in.
constexpr int kSpectrumLeft = 176;

void PaintSpectrum(QImage& target, const SpectrumAnalyzer& analyzer, bool stereo);

}  // namespace miravo::ui
