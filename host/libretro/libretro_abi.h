// The part of the libretro API (version 1) the core speaks, declared here from the API's public
// documentation: the frontend's callbacks, the structures they pass and the constants used.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

namespace retro {

// Fixes the numbers, memory layouts and C-linkage entry points through which a frontend and the
// core call each other. The frontend hands over its callbacks first, and the core keeps them as
// plain pointers. Loading then settles the pixel format and options through the environment
// callback, and each retro_run polls input, advances the session and gives back picture and sound.
// Values and member order are binary contract, so neither may be rearranged.
constexpr unsigned kApiVersion = 1;

// Input devices and the RetroPad's buttons.
constexpr unsigned kDeviceJoypad = 1;
constexpr unsigned kDeviceKeyboard = 3;
// Core::Pad also uses these as bit positions (kPadA sets 1 << 8, or 0x100), and saved states carry
// that mask, so ids must stay below 32.
enum PadButton : unsigned {
  kPadB = 0,
  kPadY = 1,
  kPadSelect = 2,
  kPadStart = 3,
  kPadUp = 4,
  kPadDown = 5,
  kPadLeft = 6,
  kPadRight = 7,
  kPadA = 8,
  kPadX = 9,
};

// Keyboard key codes (the frontend's, in the keyboard callback) the handheld has keys for.
enum Key : unsigned {
  kKeyBackspace = 8,
  kKeyReturn = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyDelete = 127,
  kKeyUp = 273,
  kKeyDown = 274,
  kKeyRight = 275,
  kKeyLeft = 276,
  kKeyHome = 278,
};

// Environment commands.
enum Environment : unsigned {
  // The command number alone tells the callback what its void* points to, so a mismatched pair
  // compiles but corrupts memory: this one takes a Message*, kEnvSetPixelFormat an unsigned*.
  kEnvSetMessage = 6,
  kEnvSetPixelFormat = 10,
  kEnvSetInputDescriptors = 11,
  kEnvSetKeyboardCallback = 12,
  kEnvGetVariable = 15,
  kEnvSetVariables = 16,
  kEnvGetVariableUpdate = 17,
  kEnvSetSupportNoGame = 18,
  kEnvGetLogInterface = 27,
  kEnvGetSaveDirectory = 31,
  kEnvSetSystemAvInfo = 32,
};

// Four bytes a pixel, so a row's pitch is width * 4; loading fails if the frontend refuses it.
constexpr unsigned kPixelFormatXrgb8888 = 1;
enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarn = 2, kLogError = 3 };
constexpr unsigned kRegionNtsc = 0;

struct Message {
  const char* msg;
  unsigned frames;
};
struct InputDescriptor {
  unsigned port;
  unsigned device;
  unsigned index;
  unsigned id;
  const char* description;  // a null one ends the array
};
// For a query the core fills in the key and leaves value null; a value still null afterwards means
// its own fallback applies.
struct Variable {
  const char* key;
  const char* value;  // SetVariables: "Description; first|second"; GetVariable: the choice
};
using LogPrintf = void (*)(int level, const char* format, ...);
struct LogCallback {
  LogPrintf log;
};
struct KeyboardCallback {
  void (*callback)(bool down, unsigned keycode, uint32_t character, uint16_t modifiers);
};

struct SystemInfo {
  const char* library_name;
  const char* library_version;
  const char* valid_extensions;
  bool need_fullpath;
  bool block_extract;
};
// The base size follows the chosen display, while the maximum covers the largest one.
struct GameGeometry {
  unsigned base_width;
  unsigned base_height;
  unsigned max_width;
  unsigned max_height;
  float aspect_ratio;
};
struct SystemTiming {
  double fps;
  double sample_rate;
};
struct SystemAvInfo {
  GameGeometry geometry;
  SystemTiming timing;
};
struct GameInfo {
  const char* path;
  const void* data;
  size_t size;
  const char* meta;
};

using EnvironmentFn = bool (*)(unsigned command, void* data);
using VideoRefreshFn = void (*)(const void* data, unsigned width, unsigned height, size_t pitch);
using AudioSampleFn = void (*)(int16_t left, int16_t right);
using AudioBatchFn = size_t (*)(const int16_t* data, size_t frames);
using InputPollFn = void (*)();
using InputStateFn = int16_t (*)(unsigned port, unsigned device, unsigned index, unsigned id);

}  // namespace retro

// What a core exports.
#define LEAPWICK_RETRO_API __attribute__((visibility("default")))
// Must come before retro_init, which already calls the environment callback to find the log.
LEAPWICK_RETRO_API void retro_set_environment(retro::EnvironmentFn);
LEAPWICK_RETRO_API void retro_set_video_refresh(retro::VideoRefreshFn);
LEAPWICK_RETRO_API void retro_set_audio_sample(retro::AudioSampleFn);
LEAPWICK_RETRO_API void retro_set_audio_sample_batch(retro::AudioBatchFn);
LEAPWICK_RETRO_API void retro_set_input_poll(retro::InputPollFn);
LEAPWICK_RETRO_API void retro_set_input_state(retro::InputStateFn);
LEAPWICK_RETRO_API void retro_init(void);
LEAPWICK_RETRO_API void retro_deinit(void);
LEAPWICK_RETRO_API unsigned retro_api_version(void);
LEAPWICK_RETRO_API void retro_get_system_info(retro::SystemInfo* info);
// Also answers before a game is loaded, with the large display's size.
LEAPWICK_RETRO_API void retro_get_system_av_info(retro::SystemAvInfo* info);
LEAPWICK_RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device);
LEAPWICK_RETRO_API void retro_reset(void);
LEAPWICK_RETRO_API void retro_run(void);
// Constant at 1 MiB, however long the session's history is; a state that outgrows it makes
// retro_serialize return false.
LEAPWICK_RETRO_API size_t retro_serialize_size(void);
LEAPWICK_RETRO_API bool retro_serialize(void* data, size_t size);
// The frame count and pad state are replaced only after the session has decoded, so a rejected
// state leaves them as they were.
LEAPWICK_RETRO_API bool retro_unserialize(const void* data, size_t size);
LEAPWICK_RETRO_API void retro_cheat_reset(void);
LEAPWICK_RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code);
// The core runs without content and ignores the argument, so null is fine.
LEAPWICK_RETRO_API bool retro_load_game(const retro::GameInfo* game);
LEAPWICK_RETRO_API bool retro_load_game_special(unsigned type, const retro::GameInfo* info,
                                                size_t count);
// Finishes the session before freeing it; does nothing when none is loaded.
LEAPWICK_RETRO_API void retro_unload_game(void);
LEAPWICK_RETRO_API unsigned retro_get_region(void);
LEAPWICK_RETRO_API void* retro_get_memory_data(unsigned id);
LEAPWICK_RETRO_API size_t retro_get_memory_size(unsigned id);
}
