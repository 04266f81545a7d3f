// Build settings of the second DPF test plug-in: a stereo main input, a
// stereo sidechain (an auxiliary input bus), stereo out, the host's time
// position, one parameter and no editor.
#pragma once
#define DISTRHO_PLUGIN_BRAND "QzTests"
#define DISTRHO_PLUGIN_NAME "Side Mix"
#define DISTRHO_PLUGIN_URI "urn:qz-tests:side-mix"
#define DISTRHO_PLUGIN_BRAND_ID QzTs
#define DISTRHO_PLUGIN_UNIQUE_ID SdMx
#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 4
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1
