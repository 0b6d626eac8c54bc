#pragma once

namespace ostrel {

// Stages of a programming run. The numbers are part of the interface: the
// upgrade dialog asks before cancelling only while the stage is 4 or less,
// and a stage of 10 or more is final.
inline constexpr int STAGE_START = 0;
inline constexpr int STAGE_LOADING = 1;
inline constexpr int STAGE_START_LOADER = 2;
inline constexpr int STAGE_ERASE = 3;
inline constexpr int STAGE_PROGRAM = 4;
inline constexpr int STAGE_VALIDATE = 7;
inline constexpr int STAGE_RESTART = 8;
inline constexpr int STAGE_COMPLETE = 10;
inline constexpr int STAGE_FAILED = 11;
inline constexpr int STAGE_CANCELLED = 12;
inline constexpr int STAGE_SKIPPED = 13;

// Why a run ended failed or cancelled, for fronts that report it by kind
// (CProgThread::Failure). A failed stage that names no other kind is Flash.
enum class ProgFailure {
    None,
    Login,         // the engine's own login failed (the link's LastLoginEnd says why)
    NoAnswer,      // the flash loader or the restart was not answered
    Refused,       // a compatibility rule or the appliance's state refused the image
    NotConfirmed,  // the operator did not confirm the boot-loader question
    BadImage,      // the image could not be loaded
    Flash,         // erase, write or validation failed
};

}  // namespace ostrel
