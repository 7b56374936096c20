/*
 * Holds, for each of the sixteen parameters, a display name and a name for the saved XML state.
 * For every parameter except "Always On Top" it also holds a default, a step count and one value
 * per preset. The processor's table takes the names, defaults and steps from here, adds its own
 * ranges, and looks parameters up by display name, so renaming one here renames it for the host
 * and for every reader. The EBU, ATSC and ARIB lists take the preset values in table order with
 * "Always On Top" skipped, so a new parameter needs a table row and an entry at the same place in
 * each preset.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

// The meter's parameters as every part of the program names them: the display name the host
// is given (and by which every reader finds a parameter), the XML name under which the saved
// state keeps it, and its default, step count and preset values ("EBU", "ATSC", "ARIB").

// A step count of the largest int32 marks a continuous parameter.
inline constexpr int32_t continuousSteps = std::numeric_limits<int32_t>::max();

// The pseudo name is the display name with its spaces and dots dropped, because an XML attribute
// name cannot hold a space. The state is written and read under this name, so changing it makes
// values saved under the old name come back as defaults.
inline const juce::String measurementStandardName ("Measurement Standard");
inline const juce::String measurementStandardPseudo ("MeasurementStandard");
inline constexpr float defaultMeasurementStandard = 0.0f;
// Three steps cover the range 0 to 2, and each preset selects its own value. The processor only
// asks whether the standard is nonzero, so ATSC (1) and ARIB (2) pick the same scale family.
inline constexpr int32_t measurementStandardSteps = 3;
inline constexpr float ebuPMeasurementStandard = 0.0f;
inline constexpr float atscPMeasurementStandard = 1.0f;
inline constexpr float aribPMeasurementStandard = 2.0f;

// Family, scale and unit together choose the loudness scale as 4 * family + 2 * scale + unit; for
// example, ATSC with scale 1 and unit 0 gives 4 + 2 + 0 = 6.
inline const juce::String measurementScaleName ("Measurement Scale");
inline const juce::String measurementScalePseudo ("MeasurementScale");
inline constexpr float defaultMeasurementScale = 0.0f;
inline constexpr int32_t measurementScaleSteps = 2;
inline constexpr float ebuPMeasurementScale = 0.0f;
inline constexpr float atscPMeasurementScale = 0.0f;
inline constexpr float aribPMeasurementScale = 0.0f;

inline const juce::String measurementUnitName ("Measurement Unit");
inline const juce::String measurementUnitPseudo ("MeasurementUnit");
inline constexpr float defaultMeasurementUnit = 0.0f;
inline constexpr int32_t measurementUnitSteps = 2;
inline constexpr float ebuPMeasurementUnit = 0.0f;
inline constexpr float atscPMeasurementUnit = 0.0f;
inline constexpr float aribPMeasurementUnit = 0.0f;

// A nonzero type turns the loudness module's gating off for every block.
inline const juce::String measurementTypeName ("Measurement Type");
inline const juce::String measurementTypePseudo ("MeasurementType");
inline constexpr float defaultMeasurementType = 0.0f;
inline constexpr int32_t measurementTypeSteps = 2;
inline constexpr float ebuPMeasurementType = 0.0f;
inline constexpr float atscPMeasurementType = 0.0f;
inline constexpr float aribPMeasurementType = 0.0f;

// "Always On Top" belongs to the window, not to the measurement: no default or step constant of
// its own (its default is a plain 0 and its step count that of "Measurement Type"), and no
// preset touches it.
inline const juce::String alwaysOnTopName ("Always On Top");
inline const juce::String alwaysOnTopPseudo ("AlwaysOnTop");

// When nonzero, measuring follows the host's transport; at 0 it follows the manual run switch
// instead.
inline const juce::String followTransportName ("Follow Transport");
inline const juce::String followTransportPseudo ("FollowTransport");
inline constexpr float defaultFollowTransport = 0.0f;
inline constexpr int32_t followTransportSteps = 2;
inline constexpr float ebuPFollowTransport = 0.0f;
inline constexpr float atscPFollowTransport = 0.0f;
inline constexpr float aribPFollowTransport = 0.0f;

inline const juce::String surroundLayoutName ("Surround layout");
inline const juce::String surroundLayoutPseudo ("Surroundlayout");
inline constexpr float defaultSurroundLayout = 0.0f;
inline constexpr int32_t surroundLayoutSteps = 3;
inline constexpr float ebuPSurroundLayout = 0.0f;
inline constexpr float atscPSurroundLayout = 0.0f;
inline constexpr float aribPSurroundLayout = 0.0f;

inline const juce::String truePeakRefLevelName ("TruePeak Ref Level");
inline const juce::String truePeakRefLevelPseudo ("TruePeakRefLevel");
inline constexpr float defaultTPRefLevel = 0.0f;
inline constexpr int32_t truePeakRefLevelSteps = 2;
inline constexpr float ebuPTPRefLevel = 0.0f;
inline constexpr float atscPTPRefLevel = 0.0f;
inline constexpr float aribPTPRefLevel = 0.0f;

inline const juce::String truePeakMaxLevelName ("TruePeak Max Level");
inline const juce::String truePeakMaxLevelPseudo ("TruePeakMaxLevel");
// A true peak above this level raises the alarms: a channel at -1.5 trips the -2 of ATSC and ARIB
// but not the -1 of EBU. The range is -12 to 0, and this step count makes it continuous.
inline constexpr float defaultTPMaxLevel = -1.0f;
inline constexpr int32_t truePeakMaxLevelSteps = continuousSteps;
inline constexpr float ebuPTPMaxLevel = -1.0f;
inline constexpr float atscPTPMaxLevel = -2.0f;
inline constexpr float aribPTPMaxLevel = -2.0f;

inline const juce::String truePeakHoldTimeName ("TruePeak Hold Time");
inline const juce::String truePeakHoldTimePseudo ("TruePeakHoldTime");
// The hold and over times share the range 0 to 10, with 3 in every preset.
inline constexpr float defaultTPHoldTime = 3.0f;
inline constexpr int32_t truePeakHoldTimeSteps = continuousSteps;
inline constexpr float ebuPTPHoldTime = 3.0f;
inline constexpr float atscPTPHoldTime = 3.0f;
inline constexpr float aribPTPHoldTime = 3.0f;

inline const juce::String truePeakOverTimeName ("TruePeak Over Time");
inline const juce::String truePeakOverTimePseudo ("TruePeakOverTime");
inline constexpr float defaultTPOverTime = 3.0f;
inline constexpr int32_t truePeakOverTimeSteps = continuousSteps;
inline constexpr float ebuPTPOverTime = 3.0f;
inline constexpr float atscPTPOverTime = 3.0f;
inline constexpr float aribPTPOverTime = 3.0f;

inline const juce::String histogramLName ("Histogram Loudness");
inline const juce::String histogramLPseudo ("HistogramLoudness");
inline constexpr float defaultHistogramL = 0.0f;
inline constexpr int32_t histogramLSteps = 2;
inline constexpr float ebuPHistogramL = 0.0f;
inline constexpr float atscPHistogramL = 0.0f;
inline constexpr float aribPHistogramL = 0.0f;

inline const juce::String MLThresholdName ("ML Threshold");
inline const juce::String MLThresholdPseudo ("MLThreshold");
// The defaults sit at the top of the -30 to -10 range. Hit counts are taken over this threshold,
// and EBU lowers it to -15 for momentary and -18 for short-term.
inline constexpr float defaultMLThreshold = -10.0f;
inline constexpr int32_t MLThresholdSteps = continuousSteps;
inline constexpr float ebuPMLThreshold = -15.0f;
inline constexpr float atscPMLThreshold = -10.0f;
inline constexpr float aribPMLThreshold = -10.0f;

inline const juce::String STLThresholdName ("STL Threshold");
inline const juce::String STLThresholdPseudo ("STLThreshold");
inline constexpr float defaultSTLThreshold = -10.0f;
inline constexpr int32_t STLThresholdSteps = continuousSteps;
inline constexpr float ebuPSTLThreshold = -18.0f;
inline constexpr float atscPSTLThreshold = -10.0f;
inline constexpr float aribPSTLThreshold = -10.0f;

// The two output parameters: the latest momentary and short-term loudness as positions on a
// fixed -60 to -6 scale, written by the processor.
inline const juce::String MLUnusedParamName ("Mom. Loudness Param");
inline const juce::String MLUnusedParamPseudo ("MomLoudnessParam");
// -60 is the bottom of the -60 to -6 range, so getParameter reports 0 until a reading arrives; a
// reading of -33 would give (-33 + 60) / 54 = 0.5.
inline constexpr float defaultMLUnusedParam = -60.0f;
inline constexpr int32_t MLUnusedParamSteps = continuousSteps;
inline constexpr float ebuPMLUnusedParam = -60.0f;
inline constexpr float atscPMLUnusedParam = -60.0f;
inline constexpr float aribPMLUnusedParam = -60.0f;

inline const juce::String STLUnusedParamName ("Sht. Loudness Param");
inline const juce::String STLUnusedParamPseudo ("ShtLoudnessParam");
inline constexpr float defaultSTLUnusedParam = -60.0f;
inline constexpr int32_t STLUnusedParamSteps = continuousSteps;
inline constexpr float ebuPSTLUnusedParam = -60.0f;
inline constexpr float atscPSTLUnusedParam = -60.0f;
inline constexpr float aribPSTLUnusedParam = -60.0f;
