#pragma once
// The panel theme of the instrument surface: the colours the panels share,
// the layout values of the parts every panel has (title strip, control
// captions), the colours and placements of each panel's own parts, named
// for the part they paint, and the look a panel starts its frame from.

#include <array>
#include <cstdint>
#include <string_view>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/ui.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit {

// Labels, values and rules on the dark panels.
inline constexpr ::qz::window::Color32 kCream = ::qz::window::Color32::opaque(244, 230, 199);
// Lit lamps, sounding notes and the accent of active controls.
inline constexpr ::qz::window::Color32 kOrange = ::qz::window::Color32::opaque(255, 180, 75);
// The second accent: the other lane, ready and good states.
inline constexpr ::qz::window::Color32 kMint = ::qz::window::Color32::opaque(124, 244, 190);
// Hairlines between mixer strips and rows.
inline constexpr ::qz::window::Color32 kRule = ::qz::window::Color32::opaque(51, 60, 77);
// The black of sockets and slots cut into a panel.
inline constexpr ::qz::window::Color32 kSocket = ::qz::window::Color32::opaque(13, 16, 17);
// A lamp or text that reports a fault.
inline constexpr ::qz::window::Color32 kFault = ::qz::window::Color32::opaque(0xFF, 0x88, 0x6D);

// The technique panel: its light-theme label and emphasis, and the icons
// of the four choices (keys, drum pad and stick, guitar pick) and the bass
// pickup switch.
namespace technique_look {
using ::qz::window::Color32;
inline constexpr Color32 kStrongLight = Color32::opaque(98, 50, 23);
inline constexpr Color32 kLabelLight = Color32::opaque(33, 36, 31);
// The choices end this far above the panel's bottom.
inline constexpr float kContentBottom = 7.0F;
// The shadow every icon casts.
inline constexpr Color32 kIconShadow = Color32::opaque(20, 20, 20);
// A key seen from the front: its well, the shading from top to front edge
// (with the light line at the top), the rule across it and its grooves.
inline constexpr Color32 kKeyWell = Color32::opaque(14, 15, 14);
inline constexpr Color32 kKeyTop = Color32::opaque(87, 79, 64);
inline constexpr Color32 kKeyGleam = Color32::opaque(255, 255, 255);
inline constexpr Color32 kKeyFront = Color32::opaque(81, 73, 56);
inline constexpr Color32 kKeyRule = Color32::opaque(57, 55, 50);
inline constexpr Color32 kKeyGroove{0, 0, 0, 80};
inline constexpr Color32 kKeyIvory = Color32::opaque(208, 196, 169);
// The drum pad, its hoop, the dots that count the choice and the stick.
inline constexpr Color32 kDrumPad = Color32::opaque(136, 122, 106);
inline constexpr Color32 kDrumHoop = Color32::opaque(39, 40, 43);
inline constexpr Color32 kDrumDot = Color32::opaque(40, 37, 34);
inline constexpr Color32 kStickEdge = Color32::opaque(39, 39, 32);
inline constexpr Color32 kStickWood = Color32::opaque(189, 130, 66);
// The guitar picks of the four choices, their grip lines and centre.
inline constexpr std::array<Color32, 4> kPicks{Color32::opaque(150, 168, 141), Color32::opaque(192, 122, 71),
                                               Color32::opaque(148, 47, 50), Color32::opaque(45, 104, 123)};
inline constexpr Color32 kPickGripShadow{0, 0, 0, 105};
inline constexpr Color32 kPickGrip = Color32::from_unmultiplied(128, 128, 128, 138);
inline constexpr Color32 kPickCentre = Color32::opaque(43, 43, 41);
// The bass pickup switch: the slot's lit lip, the knob's shadow, its
// metal from top to bottom and the line across it.
inline constexpr Color32 kSlotLip = Color32::opaque(154, 155, 144);
inline constexpr Color32 kKnobShadow{0, 0, 0, 170};
inline constexpr Color32 kKnobTop = Color32::opaque(52, 47, 44);
inline constexpr Color32 kKnobUpperLight = Color32::opaque(182, 174, 156);
inline constexpr Color32 kKnobWaist = Color32::opaque(69, 71, 74);
inline constexpr Color32 kKnobLowerLight = Color32::opaque(184, 182, 167);
inline constexpr Color32 kKnobBottom = Color32::opaque(77, 80, 81);
inline constexpr Color32 kKnobLine = Color32::opaque(24, 34, 37);
}  // namespace technique_look

// The gesture pad: its light-theme labels, the puck's position marks, the
// field (well, face, border, rings, ellipses, ticks) and the puck.
namespace gesture_look {
using ::qz::window::Color32;
inline constexpr Color32 kLabelLight = Color32::opaque(36, 41, 35);
inline constexpr Color32 kMarker = Color32::opaque(255, 180, 69);
inline constexpr Color32 kFieldWell = Color32::opaque(7, 8, 9);
inline constexpr Color32 kFieldFace = Color32::opaque(26, 29, 31);
inline constexpr Color32 kFieldBorder = Color32::opaque(86, 88, 84);
inline constexpr Color32 kFieldRing = Color32::opaque(40, 44, 46);
inline constexpr Color32 kFieldEllipse{58, 62, 62, 150};
inline constexpr Color32 kFieldTick = Color32::opaque(200, 192, 170);
inline constexpr Color32 kPuckShadow{0, 0, 0, 28};
inline constexpr Color32 kPuckRim = Color32::opaque(30, 27, 22);
inline constexpr Color32 kPuckBody = Color32::opaque(164, 145, 112);
// The grip strokes, from the shaded to the lit side.
inline constexpr Color32 kPuckGripShade = Color32::opaque(72, 62, 46);
inline constexpr Color32 kPuckGripLight = Color32::opaque(236, 222, 190);
inline constexpr Color32 kPuckGleam{255, 250, 235, 90};
}  // namespace gesture_look

// The phrasing sliders: the light-theme text, each track's lit lip and
// slot, and the fader cap's shadow and metal from left to right.
namespace phrasing_look {
using ::qz::window::Color32;
inline constexpr Color32 kTextLight = Color32::opaque(37, 37, 30);
inline constexpr Color32 kTrackLip{128, 128, 128, 90};
inline constexpr Color32 kTrackSlot = Color32::opaque(10, 13, 14);
inline constexpr Color32 kCapShadow{0, 0, 0, 157};
inline constexpr std::array<ivask::GradientStop, 8> kCapMetal{{{0.0F, Color32::opaque(32, 32, 32)},
                                                               {0.14F, Color32::opaque(145, 139, 124)},
                                                               {0.23F, Color32::opaque(225, 215, 191)},
                                                               {0.34F, Color32::opaque(65, 66, 65)},
                                                               {0.65F, Color32::opaque(40, 43, 43)},
                                                               {0.75F, Color32::opaque(216, 209, 191)},
                                                               {0.84F, Color32::opaque(119, 114, 108)},
                                                               {1.0F, Color32::opaque(21, 22, 22)}}};
}  // namespace phrasing_look

// The drum kit's mixer: the hit pads (face, text, lit text, shadow), the
// fader caps, muted and not, and the solo and mute lamps; a column's pad
// height and text sizes, the cap's margin in its slot, and the fader's and
// the pan dial's shares of the column.
namespace kit_mixer_look {
using ::qz::window::Color32;
inline constexpr float kPadHeight = 23.0F;
inline constexpr float kPadFontMax = 13.5F;
inline constexpr float kReadoutFontMax = 11.0F;
inline constexpr float kCapMargin = 12.0F;  // the cap stops this far from each end of the slot
inline constexpr float kFaderShare = 0.562F;
inline constexpr float kDialShare = 0.48F;
inline constexpr Color32 kPadFace = Color32::opaque(224, 211, 173);
inline constexpr Color32 kPadText = Color32::opaque(48, 37, 28);
inline constexpr Color32 kPadLitText = Color32::opaque(47, 20, 13);
inline constexpr Color32 kPadShadow{0, 0, 0, 120};
inline constexpr Color32 kCapMuted = Color32::opaque(188, 53, 28);
inline constexpr Color32 kCap = Color32::opaque(36, 36, 40);
inline constexpr Color32 kSoloLamp = kOrange;
inline constexpr Color32 kMuteLamp = Color32::opaque(255, 100, 73);
}  // namespace kit_mixer_look

// The sound panel: the program name's shadow, the plate, the control faces
// and the program screen.
namespace sound_look {
using ::qz::window::Color32;
// The plate's inset from the strip and its screws' from the strip's corners.
inline constexpr ::qz::window::Vec2 kPlateInset{13.0F, 6.0F};
inline constexpr ::qz::window::Vec2 kScrewInset{26.0F, 19.0F};
// A bypass switch: its lamp above the lever, the caption below it.
inline constexpr float kBypassLampRise = 29.0F;
inline constexpr float kBypassLampRadius = 3.6F;
inline constexpr float kBypassCaptionTop = 24.0F;
inline constexpr float kBypassCaptionBottom = 42.0F;
inline constexpr Color32 kNameShadow = Color32::opaque(22, 24, 26);
inline constexpr Color32 kPlateFace = Color32::opaque(27, 28, 29);
inline constexpr Color32 kControlFace = Color32::opaque(52, 55, 55);
inline constexpr Color32 kScreenFace = Color32::opaque(13, 21, 20);
}  // namespace sound_look

// The rhythm view of the chords display: the paper and ink of the cells,
// the red of the current chord and the playhead, the tan of the beat
// scale and the header's divider.
namespace rhythm_look {
using ::qz::window::Color32;
inline constexpr Color32 kPaper = Color32::opaque(238, 227, 199);
inline constexpr Color32 kDarkInk = Color32::opaque(37, 43, 41);
inline constexpr Color32 kRed = Color32::opaque(158, 50, 29);
inline constexpr Color32 kScaleTan = Color32::opaque(162, 148, 116);
inline constexpr Color32 kDivider = Color32::opaque(125, 121, 114);
// The current chord's wash: a warm tan at 65 % in linear light.
inline constexpr Color32 kWarmTan = Color32::opaque(244, 203, 138);
}  // namespace rhythm_look

// The chords panel: the well the chart editor sits in; the frame's gap to
// the pane's edges (smaller on a short bass pane), the header row and the
// display inset within the frame, the editor's margins in its well and the
// button's underline inset.
namespace chords_look {
using ::qz::window::Color32;
inline constexpr Color32 kWell = Color32::opaque(9, 15, 15);
inline constexpr float kFrameGap = 6.0F;
inline constexpr float kBassFrameGapMin = 2.0F;
inline constexpr float kInnerInset = 23.0F;
inline constexpr float kHeaderHeight = 26.0F;
inline constexpr float kDisplayGap = 3.0F;
inline constexpr float kEditorMargin = 6.0F;
inline constexpr float kUnderlineInset = 4.0F;
}  // namespace chords_look

// A panel title on the light face.
namespace title_look {
using ::qz::window::Color32;
inline constexpr Color32 kInk = Color32::opaque(35, 41, 37);
}  // namespace title_look

// The indicator window of the transport strip: its bezel, the damper's
// label while up, the idle drum steps and the grip diagram's lines; and
// where the parts sit in the window: the keys' chord above the hand lamps
// and the damper label, the guitar's chord beside the grip diagram.
namespace indicators_look {
using ::qz::window::Color32;
inline constexpr float kWindowInset = 3.0F;     // from its column in the strip
inline constexpr float kKeysChordRoom = 20.0F;  // below the chord
inline constexpr float kHandLampInset = 5.0F;
inline constexpr float kHandLampRise = 10.0F;
inline constexpr float kHandLampRadius = 2.7F;
inline constexpr float kDamperInset = 13.0F;
inline constexpr float kDamperTop = 19.0F;  // above the window's bottom
inline constexpr float kDamperBottom = 1.0F;
inline constexpr float kGuitarChordShare = 0.48F;  // of the window's width
inline constexpr float kGridGap = 4.0F;
inline constexpr float kGridTop = 11.0F;
inline constexpr Color32 kBezel = Color32::opaque(23, 24, 26);
inline constexpr Color32 kDamperOff = Color32::opaque(184, 173, 157);
inline constexpr Color32 kIdleStep = Color32::opaque(106, 84, 81);
inline constexpr Color32 kDiagram = Color32::opaque(158, 145, 122);
}  // namespace indicators_look

// The note view of the chords display: the page arrows while disabled and
// the rules of the chord lane, the beats and every fourth beat.
namespace display_look {
using ::qz::window::Color32;
inline constexpr Color32 kArrowOff{59, 55, 48, 61};
inline constexpr Color32 kChordRule = Color32::opaque(86, 102, 105);
inline constexpr Color32 kBeatRule = Color32::opaque(40, 53, 55);
inline constexpr Color32 kFourthRule = Color32::opaque(90, 103, 105);
}  // namespace display_look

// The stage keyboard: keys lit by the second hand, the note names, the
// bed and the keys.
namespace keyboard_look {
using ::qz::window::Color32;
inline constexpr Color32 kSecondLit = Color32::opaque(114, 224, 187);
inline constexpr Color32 kNameInk = Color32::opaque(88, 77, 67);
// The bed, the name board and the end blocks.
inline constexpr std::array<ivask::GradientStop, 2> kBed{
    {{0.0F, Color32::opaque(30, 27, 26)}, {1.0F, Color32::opaque(12, 12, 13)}}};
inline constexpr std::array<ivask::GradientStop, 2> kNameBoard{
    {{0.0F, Color32::opaque(44, 38, 34)}, {1.0F, Color32::opaque(24, 21, 20)}}};
inline constexpr Color32 kEndBlock = Color32::opaque(36, 32, 30);
// A white key: its side and its ivory face from the back to the front.
inline constexpr Color32 kWhiteKeySide = Color32::opaque(150, 142, 128);
inline constexpr std::array<ivask::GradientStop, 3> kIvory{{{0.0F, Color32::opaque(214, 207, 191)},
                                                            {0.7F, Color32::opaque(246, 241, 228)},
                                                            {1.0F, Color32::opaque(226, 218, 201)}}};
// A black key: its body and its cap from the back to the front.
inline constexpr Color32 kBlackKeyBody = Color32::opaque(14, 13, 13);
inline constexpr std::array<ivask::GradientStop, 2> kBlackKeyCap{
    {{0.0F, Color32::opaque(58, 54, 52)}, {1.0F, Color32::opaque(30, 28, 28)}}};
}  // namespace keyboard_look

// The stage: its backdrop, the chrome rods (shadow, body and lights across
// the rod) and the bolts (shadow, rim, well, head and slot).
namespace stage_look {
using ::qz::window::Color32;
inline constexpr Color32 kBackdrop = Color32::opaque(12, 16, 18);
struct RodLine {
  float offset, weight;  // across the rod and in its width, as shares of it
  Color32 colour;
};
inline constexpr std::array<RodLine, 5> kRodLines{{{0.0F, 1.2F, Color32::opaque(20, 22, 19)},
                                                   {0.0F, 1.0F, Color32::opaque(119, 119, 113)},
                                                   {0.29F, 0.26F, Color32::opaque(229, 224, 210)},
                                                   {-0.14F, 0.32F, Color32::opaque(65, 70, 71)},
                                                   {0.4F, 0.06F, Color32::opaque(255, 251, 236)}}};
inline constexpr Color32 kBoltShadow{0, 0, 0, 180};
inline constexpr Color32 kBoltRim = Color32::opaque(184, 172, 153);
inline constexpr Color32 kBoltWell = Color32::opaque(73, 73, 70);
inline constexpr Color32 kBoltHead = Color32::opaque(225, 220, 204);
inline constexpr Color32 kBoltSlot = Color32::opaque(23, 24, 24);
// The drum pulse: the cymbal lanes' colour and the lane labels.
inline constexpr Color32 kCymbalLane = Color32::opaque(255, 194, 103);
inline constexpr Color32 kLaneLabel = Color32::opaque(255, 237, 215);
// The chrome of rods and bars across their width.
inline constexpr std::array<ivask::GradientStop, 9> kChrome{{{0.0F, Color32::opaque(50, 51, 49)},
                                                             {0.05F, Color32::opaque(190, 188, 178)},
                                                             {0.23F, Color32::opaque(255, 247, 223)},
                                                             {0.33F, Color32::opaque(168, 171, 167)},
                                                             {0.48F, Color32::opaque(92, 100, 101)},
                                                             {0.56F, Color32::opaque(50, 61, 66)},
                                                             {0.77F, Color32::opaque(179, 170, 170)},
                                                             {0.9F, Color32::opaque(232, 227, 210)},
                                                             {1.0F, Color32::opaque(82, 81, 80)}}};
}  // namespace stage_look

// The indicator window's glass: a faint sheen at the top, shade below.
namespace indicators_look {
inline constexpr std::array<ivask::GradientStop, 3> kGlass{
    {{0.0F, ::qz::window::Color32{28 * 28 / 255, 28 * 28 / 255, 28 * 28 / 255, 28}},
     {0.31F, ::qz::window::kTransparent},
     {0.98F, ::qz::window::Color32{0, 0, 0, 86}}}};
}  // namespace indicators_look

// The rhythm view's paper shading from top to bottom.
namespace rhythm_look {
inline constexpr std::array<ivask::GradientStop, 4> kPaperShade{{{0.0F, ::qz::window::Color32{0, 0, 0, 54}},
                                                                 {0.12F, ::qz::window::kTransparent},
                                                                 {0.6F, ::qz::window::Color32{5, 5, 5, 37}},
                                                                 {1.0F, ::qz::window::Color32{0, 0, 0, 22}}}};
}  // namespace rhythm_look

// The style drawer's screen and the shadow under the logo's name.
namespace style_look {
using ::qz::window::Color32;
inline constexpr Color32 kDrawerScreen = Color32::opaque(0x0E, 0x1B, 0x19);
inline constexpr Color32 kNameShadow = Color32::opaque(0x10, 0x13, 0x12);
// The print's fade into the face starts from this shade.
inline constexpr Color32 kPrintShade{0, 0, 0, 0x16};
}  // namespace style_look

// The stage instruments' finishes, the base hues their textures shade:
// the fretboards (guitar rosewood, bass maple), the bodies (guitar
// sunburst, bass teal) and the bass's burl plate with their edges and
// gloss, the cymbals (crash, the others) and the drum heads.
namespace finish_look {
using ::qz::window::Color32;
inline constexpr Color32 kRosewood = Color32::opaque(105, 68, 50);
inline constexpr Color32 kMaple = Color32::opaque(229, 183, 105);
inline constexpr Color32 kSunburst = Color32::opaque(209, 115, 41);
inline constexpr Color32 kSunburstRim = Color32::opaque(113, 24, 40);
inline constexpr Color32 kTeal = Color32::opaque(33, 150, 135);
inline constexpr Color32 kBurl = Color32::opaque(86, 42, 28);
// A body's edge from the outside in: the dark line, the binding (mint on
// the bass, cream on the others) and the seam before the top.
inline constexpr Color32 kEdgeLine = Color32::opaque(48, 29, 23);
inline constexpr Color32 kBassBinding = Color32::opaque(159, 216, 199);
inline constexpr Color32 kBinding = Color32::opaque(245, 222, 174);
inline constexpr Color32 kEdgeSeam = Color32::opaque(28, 25, 26);
inline constexpr Color32 kBodyGloss = Color32::opaque(255, 239, 218);
inline constexpr Color32 kCrashBronze = Color32::opaque(196, 138, 64);
inline constexpr Color32 kCymbalBronze = Color32::opaque(213, 169, 84);
inline constexpr Color32 kCymbalGleam = Color32::opaque(255, 244, 203);
inline constexpr Color32 kDrumHead = Color32::opaque(227, 219, 202);
}  // namespace finish_look

// The stage's drum kit: the backdrop and its shade, the cymbals (shadow,
// grooves, lit edge, bell, size mark), the drum shells from the rim in,
// the heads' rings, the bass drum's and the toms' resonant heads, the bass
// drum's name and port, and the lamp of a sounding cymbal.
namespace drum_kit_look {
using ::qz::window::Color32;
inline constexpr std::array<ivask::GradientStop, 2> kBackdrop{
    {{0.0F, Color32::opaque(33, 26, 25)}, {1.0F, Color32::opaque(16, 18, 20)}}};
inline constexpr std::uint8_t kBackdropTexture = 2;
inline constexpr Color32 kBackdropShade{0, 0, 0, 78};
inline constexpr Color32 kCymbalShadow = Color32::opaque(115, 80, 39);
inline constexpr Color32 kCymbalGroove{0, 0, 0, 79};
inline constexpr Color32 kCymbalEdge = Color32::opaque(255, 229, 172);
inline constexpr Color32 kCymbalBell = Color32::opaque(42, 36, 27);
inline constexpr Color32 kCymbalMark = Color32::opaque(70, 53, 32);
struct ShellLayer {
  float share;  // of the drum's radius
  Color32 colour;
};
inline constexpr std::array<ShellLayer, 6> kShell{{{1.0F, Color32::opaque(19, 21, 23)},
                                                   {0.975F, Color32::opaque(131, 130, 128)},
                                                   {0.96F, Color32::opaque(239, 233, 217)},
                                                   {0.93F, Color32::opaque(65, 64, 61)},
                                                   {0.89F, Color32::opaque(216, 205, 187)},
                                                   {0.875F, Color32::opaque(16, 16, 15)}}};
inline constexpr Color32 kHeadRing{0, 0, 0, 132};
inline constexpr Color32 kBassDrumHead = Color32::from_unmultiplied(11, 19, 23, 243);
inline constexpr Color32 kTomHead = Color32::from_unmultiplied(125, 37, 25, 191);
inline constexpr Color32 kBassDrumName = Color32::opaque(236, 232, 217);
inline constexpr Color32 kPortHole = Color32::opaque(4, 6, 5);
inline constexpr Color32 kPortRing = Color32::opaque(156, 156, 147);
inline constexpr Color32 kCymbalLamp = Color32::opaque(255, 203, 97);
}  // namespace drum_kit_look

// The stage's guitar and bass neck.
namespace neck_look {
using ::qz::window::Color32;
// What lights a sounding string: mint on the bass, amber on the guitar.
inline constexpr Color32 kLitBass = Color32::opaque(89, 244, 206);
inline constexpr Color32 kLitGuitar = Color32::opaque(255, 187, 92);
inline constexpr std::array<ivask::GradientStop, 2> kBackdrop{
    {{0.0F, Color32::opaque(36, 32, 39)}, {1.0F, Color32::opaque(19, 24, 26)}}};
// The bass pickup: shadow, frame, border, its face from left to right and
// the pole pieces (well, rim, head).
inline constexpr Color32 kBassPickupShadow{0, 0, 0, 104};
inline constexpr Color32 kBassPickupFrame = Color32::opaque(11, 12, 12);
inline constexpr Color32 kBassPickupBorder = Color32::opaque(110, 107, 97);
inline constexpr std::array<ivask::GradientStop, 4> kBassPickupFace{{{0.0F, Color32::opaque(41, 46, 48)},
                                                                     {0.19F, Color32::opaque(67, 67, 65)},
                                                                     {0.75F, Color32::opaque(30, 31, 33)},
                                                                     {1.0F, Color32::opaque(11, 13, 13)}}};
inline constexpr Color32 kPoleWell = Color32::opaque(13, 16, 18);
inline constexpr Color32 kPoleRim = Color32::opaque(153, 148, 136);
inline constexpr Color32 kPoleHead = Color32::opaque(210, 203, 187);
// The humbucker: shadow, frame, cream cover with its edge, the cover's
// opening, the coils (chrome or black, with their edges and sheen) and the
// screw heads (shadow, rim, face, gleam).
inline constexpr Color32 kHumbuckerShadow{0, 0, 0, 123};
inline constexpr Color32 kHumbuckerFrame = Color32::opaque(37, 30, 24);
inline constexpr Color32 kHumbuckerCover = Color32::opaque(232, 211, 165);
inline constexpr Color32 kHumbuckerEdge = Color32::opaque(255, 248, 227);
inline constexpr Color32 kHumbuckerOpening = Color32::opaque(20, 17, 13);
inline constexpr Color32 kCoilChrome = Color32::opaque(249, 228, 181);
inline constexpr Color32 kCoilBlack = Color32::opaque(40, 37, 34);
inline constexpr Color32 kCoilChromeEdge = Color32::opaque(184, 149, 110);
inline constexpr Color32 kCoilBlackEdge = Color32::opaque(91, 84, 81);
inline constexpr std::array<ivask::GradientStop, 3> kCoilSheen{
    {{0.0F, Color32{58, 58, 58, 58}}, {0.45F, ::qz::window::kTransparent}, {1.0F, Color32{0, 0, 0, 95}}}};
inline constexpr Color32 kScrewShadow{0, 0, 0, 173};
inline constexpr Color32 kScrewRim = Color32::opaque(107, 103, 97);
inline constexpr Color32 kScrewFace = Color32::opaque(230, 228, 214);
inline constexpr Color32 kScrewGleam = Color32::opaque(255, 249, 228);
// The bridge's base and saddle plate.
inline constexpr Color32 kBridgeBase = Color32::opaque(22, 20, 19);
inline constexpr Color32 kBridgePlate = Color32::opaque(56, 48, 44);
// The fretboard: its shadow, binding, shading across, the nut, the inlay
// dots (dark on the bass's maple, pearl on the guitar's rosewood), each
// fret's shadow and the fret numbers.
inline constexpr Color32 kBoardShadow{0, 0, 0, 172};
inline constexpr Color32 kBoardBinding = Color32::opaque(242, 212, 146);
inline constexpr std::array<ivask::GradientStop, 3> kBoardShade{
    {{0.0F, Color32{0, 0, 0, 92}}, {0.55F, ::qz::window::kTransparent}, {1.0F, Color32{0, 0, 0, 69}}}};
inline constexpr std::array<ivask::GradientStop, 3> kNut{{{0.0F, Color32::opaque(136, 119, 95)},
                                                          {0.65F, Color32::opaque(255, 246, 223)},
                                                          {1.0F, Color32::opaque(145, 123, 89)}}};
inline constexpr Color32 kInlayBass = Color32::opaque(55, 41, 34);
inline constexpr Color32 kInlayGuitar = Color32::opaque(228, 217, 194);
inline constexpr Color32 kFretShadow{0, 0, 0, 110};
inline constexpr Color32 kFretNumber = Color32::opaque(201, 193, 173);
// A string: its shadow, the wound strings' and the plain strings' metal,
// the wire's shading around that metal, its winding, and the open note's
// name at the nut.
inline constexpr Color32 kStringShadow{0, 0, 0, 135};
inline constexpr Color32 kWoundString = Color32::opaque(184, 173, 146);
inline constexpr Color32 kPlainString = Color32::opaque(245, 223, 186);
inline constexpr Color32 kStringShade = Color32::opaque(57, 55, 48);
inline constexpr Color32 kStringGleam = Color32::opaque(255, 252, 235);
inline constexpr Color32 kStringUnderside = Color32::opaque(85, 77, 59);
inline constexpr Color32 kWinding{0, 0, 0, 83};
inline constexpr Color32 kOpenNote = Color32::opaque(217, 206, 173);
// The marks on a string: a sounding fret's well and number, the ring of an
// unfretted note and of the grip, and the box naming the note under the pointer.
inline constexpr Color32 kFretMarkWell = Color32::opaque(21, 22, 21);
inline constexpr Color32 kFretMarkNumber = Color32::opaque(23, 20, 16);
inline constexpr Color32 kMarkWell = Color32::opaque(25, 21, 20);
inline constexpr Color32 kNoteBox = Color32::opaque(16, 15, 16);
}  // namespace neck_look

// The mood dial's column: its margins, the style drawer's room under the
// dial and where the drawer sits in it, and the mood buttons' heights.
namespace mood_look {
inline constexpr float kMarginX = 10.0F;
inline constexpr float kMarginY = 5.0F;
inline constexpr float kDrawerRoom = 29.0F;
inline constexpr float kDrawerTop = 26.0F;  // above the column's content bottom
inline constexpr float kDrawerBottom = 2.0F;
// The side buttons reach this far above and below the dial's middle; the
// top button is this high.
inline constexpr float kSideButtonAbove = 14.5F;
inline constexpr float kSideButtonBelow = 10.5F;
inline constexpr float kTopButtonHeight = 22.0F;
}  // namespace mood_look

namespace panel_layout {
// A panel's title strip, inset from its column.
inline constexpr float kTitleInset = 11.0F;
inline constexpr float kTitleTop = 7.0F;
inline constexpr float kTitleBottom = 33.0F;
// Where a panel's content starts below its column's top.
inline constexpr float kContentTop = 38.0F;
// The panels of the performance area stand this far in from its sides.
inline constexpr float kAreaMargin = 12.0F;
// A rule between two columns of a strip stops this far from its ends.
inline constexpr float kColumnRuleInset = 6.0F;
// A transport control: its face centred below the strip's top, its caption under it.
inline constexpr float kControlCentre = 24.5F;
inline constexpr float kCaptionTop = 50.0F;
inline constexpr float kCaptionBottom = 68.0F;
}  // namespace panel_layout

// The rack around the surface and the transport strip along its top.
namespace rack_look {
using ::qz::window::Color32;
// The panel face of each role (keys, bass, drums, guitar) and its knob caps.
inline constexpr std::array<Color32, 4> kFaceByRole{
    Color32::opaque(0x15, 0x4E, 0x4A), Color32::opaque(0x18, 0x3F, 0x59), Color32::opaque(0x71, 0x35, 0x27),
    Color32::opaque(0x57, 0x2D, 0x3D)};
inline constexpr std::array<std::uint8_t, 4> kCapByRole{14, 7, 3, 15};
// The rack texture of the wooden cheeks.
inline constexpr std::uint8_t kCheekTexture = 4;
// The rack body behind everything, its wooden cheeks and the face between them.
inline constexpr Color32 kBody = Color32::opaque(0x08, 0x0A, 0x09);
inline constexpr Color32 kCheekWood = Color32::opaque(0x65, 0x3A, 0x21);
// The cheeks' shading across their width: lit near the face, dark at the edge.
inline constexpr std::array<ivask::GradientStop, 5> kCheekShade{{{0.0F, Color32{0, 0, 0, 0x40}},
                                                                 {0.14F, Color32{0x44, 0x44, 0x44, 0x44}},
                                                                 {0.38F, ::qz::window::kTransparent},
                                                                 {0.75F, Color32{0, 0, 0, 0x20}},
                                                                 {1.0F, Color32{0, 0, 0, 0x8A}}}};
inline constexpr Color32 kFaceDark = Color32::opaque(0x30, 0x34, 0x33);
inline constexpr Color32 kFaceLight = Color32::opaque(0xCA, 0xC2, 0xAC);
inline constexpr float kCheekWidth = 11.0F;
inline constexpr float kFaceInset = 14.0F;
// The transport strip: its share of the face's height and bounds, the
// logo's share of its width, the controls' band around its middle and the
// rules' insets from its edges.
inline constexpr float kStripShare = 0.156F;
inline constexpr float kStripMin = 79.0F;
inline constexpr float kStripMax = 101.0F;
inline constexpr float kLogoShare = 0.335F;
inline constexpr float kControlsHalfHeight = 34.0F;
inline constexpr float kLogoRuleInset = 6.0F;
inline constexpr float kControlRuleInset = 11.0F;
// The controls' row: its gaps after the logo's rule and before the face's
// right edge, and each control's column as shares of the row's width.
inline constexpr float kControlsLeftGap = 5.0F;
inline constexpr float kControlsRightGap = 8.0F;
struct ColumnShare {
  float from, to;
};
inline constexpr ColumnShare kStartStopColumn{0.0F, 0.153F};
inline constexpr ColumnShare kNewTakeColumn{0.153F, 0.31F};
inline constexpr ColumnShare kTakeSwitchColumn{0.31F, 0.426F};
inline constexpr ColumnShare kTempoColumn{0.438F, 0.628F};
inline constexpr ColumnShare kIndicatorColumn{0.648F, 0.847F};
inline constexpr ColumnShare kGainColumn{0.86F, 1.0F};
// The rules either side of the tempo readout.
inline constexpr std::array<float, 2> kControlRules{0.425F, 0.637F};
// The start-stop button: its drop shadow, well, rim, button and the face
// while playing and while stopped.
inline constexpr Color32 kButtonShadow{0, 0, 0, 0x92};
inline constexpr Color32 kButtonWell = Color32::opaque(0x12, 0x17, 0x17);
inline constexpr Color32 kButtonRim = Color32::opaque(0x88, 0x94, 0x90);
inline constexpr Color32 kButtonBody = Color32::opaque(0x15, 0x19, 0x17);
inline constexpr Color32 kButtonFacePlaying = Color32::opaque(0x6C, 0x38, 0x1D);
inline constexpr Color32 kButtonFaceStopped = Color32::opaque(0x16, 0x52, 0x4C);
inline constexpr Color32 kButtonFaceRing{0x36, 0x36, 0x36, 0x36};
// The take switch's A and B labels, one above the other, with their lamps.
inline constexpr float kTakeLabelPitch = 52.0F;
inline constexpr float kTakeLabelHeight = 16.0F;
inline constexpr float kTakeLampOffsetX = 13.0F;
// The tempo window's glass, its top and bottom below the strip's top and
// its digits' spacing.
inline constexpr Color32 kTempoGlass = Color32::opaque(0x16, 0x15, 0x0F);
inline constexpr float kTempoWindowTop = 4.5F;
inline constexpr float kTempoWindowBottom = 46.5F;
inline constexpr float kTempoDigitPitch = 19.0F;
// The output dial's target below the strip's top, its caption and its
// level ring's dark dots.
inline constexpr float kGainTop = 1.0F;
inline constexpr float kGainBottom = 47.0F;
inline constexpr float kGainCaptionTop = 49.0F;
inline constexpr float kGainCaptionBottom = 65.0F;
inline constexpr Color32 kLevelUnlit = Color32::opaque(0x14, 0x24, 0x26);
// The plug-in's status strip: its shade, the lamp and where the text
// columns start.
inline constexpr Color32 kStatusShadeTop = Color32::opaque(0x11, 0x16, 0x15);
inline constexpr Color32 kStatusShadeBottom = Color32::opaque(0x20, 0x27, 0x27);
inline constexpr float kStatusLampX = 16.0F;
inline constexpr float kStatusTextX = 28.0F;
// What the lamp and the margins take from the width of the three columns.
inline constexpr float kStatusTextRoom = 54.0F;
}  // namespace rack_look

// The title strip of a panel drawn in `column`.
inline ::qz::window::Rect title_rect(::qz::window::Rect column) {
  using namespace panel_layout;
  return {{column.min.x + kTitleInset, column.min.y + kTitleTop},
          {column.max.x - kTitleInset, column.min.y + kTitleBottom}};
}

// The caption under a transport control of `column` whose strip starts at `top`.
inline ::qz::window::Rect caption_rect(::qz::window::Rect column, float top) {
  using namespace panel_layout;
  return {{column.min.x, top + kCaptionTop}, {column.max.x, top + kCaptionBottom}};
}

inline ::qz::window::Color32 with_alpha(::qz::window::Color32 colour, std::uint8_t alpha) {
  colour.a = alpha;
  return colour;
}

// The frame's accent without its translucency: the panels draw it solid.
inline ::qz::window::Color32 opaque_accent(const PanelContext& surface) { return with_alpha(surface.accent, 255); }

// The panels' plain label face at `size` points and their monospaced face
// (chord names, fret and size marks).
inline ::qz::window::FontId label_font(float size) { return {size, ::qz::window::FontFamily::proportional, {}, 400}; }
inline ::qz::window::FontId mono_font(float size) { return {size, ::qz::window::FontFamily::monospace, {}, 400}; }

// A label in the hardware's label typeface, fitted to `rect`.
inline void fitted_caption(::qz::window::Ui& ui, const ivask::HardwareStyle& hardware, ::qz::window::Rect rect,
                           std::string_view text, float size, ::qz::window::Color32 colour) {
  const ::qz::window::FontId font = ivask::studio_kit::label_typeface(ui, hardware.label_typeface, text, size, false);
  ivask::studio_kit::paint_fitted_label(ui.painter(), rect, text, font, colour);
}

// The edges of a selection of beats from `x1` to `x2` across `area`: a rule
// at each edge with a handle on its top that points into the selection.
inline constexpr ::qz::window::Vec2 kSelectionHandle{8.0F, 4.0F};
inline constexpr float kSelectionRule = 2.0F;
inline void paint_selection_edges(const ::qz::window::Painter& p, ::qz::window::Rect area, float x1, float x2,
                                  ::qz::window::Color32 colour) {
  p.line_segment({x1, area.min.y}, {x1, area.max.y}, {kSelectionRule, colour});
  p.line_segment({x2, area.min.y}, {x2, area.max.y}, {kSelectionRule, colour});
  p.rect_filled({{x1, area.min.y}, {x1 + kSelectionHandle.x, area.min.y + kSelectionHandle.y}}, 0, colour);
  p.rect_filled({{x2 - kSelectionHandle.x, area.min.y}, {x2, area.min.y + kSelectionHandle.y}}, 0, colour);
}

// A press on the control's own id (the pointer is held on it).
inline bool pressed_on(const ::qz::window::Ui& ui, const ::qz::window::Response& response) {
  return ui.ctx().primary_down() && ui.ctx().pressed_id() == response.id;
}

}  // namespace qz::player_kit
