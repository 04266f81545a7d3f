// Build settings of the small test plug-in made with DPF: stereo in and out,
// MIDI input, one parameter and one state value, no editor.
#pragma once
#define DISTRHO_PLUGIN_BRAND "QzTests"
#define DISTRHO_PLUGIN_NAME "Gate Tone"
#define DISTRHO_PLUGIN_URI "urn:qz-tests:gate-tone"
#define DISTRHO_PLUGIN_BRAND_ID QzTs
#define DISTRHO_PLUGIN_UNIQUE_ID GtTn
#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
