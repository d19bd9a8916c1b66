// Every output runtime name that the driver uses: operations, hook pointers and globals. The
// process side's are declared here; the rooms below declare their own, gathered here.
#pragma once

#include <cstdint>
#include <string>

#include "console/console_ownership.h"
#include "console/procfs_scan.h"
#include "frames/access_cache.h"
#include "frames/cnb_domain.h"
#include "frames/records.h"
#include "frames/yuv_coefficients.h"
#include "media/media_api.h"
#include "platform/clock.h"

struct comm_socket_v4_packet;  // a reply being built for a control client
struct metadata_v4_metadata_context;

// ---- Process -------------------------------------------------------------------------------
int vexa_init_argv(int argc, char** argv);
char* vexa_next_arg();
// Non-zero when *arg is a switch; advances *arg past the leading dashes.
int vexa_argv_is_switch(char** arg);
// > 0 handled, < 0 malformed (e.g. value missing), 0 not a standard switch.
int vexa_argv_std_handle_switch(char* arg);
void vexa_std_help();
int vexa_standard_to_derived_params();
int vexa_join_cnb_domain();
int vexa_redirect_stderr_to_logfile();
int vexa_self_test();
int vexa_set_to_realtime();
int vexa_set_to_mlock();
int util_check_and_unmask_common_signals();
int metadata_v4_metadata_close_file(metadata_v4_metadata_context* ctx);
int vexa_status_write(int status, const char* text);
int vexa_ready_write(int ready, const char* text);
void close_vexa_client_contexts();
void vexa_free_all();
// --restore: gives back what a killed run on the metadata directory left taken (console, mode,
// colour map), removes its stale socket and marks it stopped; nothing else. 0, or -1 after a
// one-line reason (another instance runs there, or giving back failed).
int vexa_restore_left_over();
// What an output took that the taken record does not hold, given back by the handler of a fatal
// signal before the rest (null: nothing). It may make only async-signal-safe calls.
void vexa_set_fatal_give_back(void (*give_back)());

// ---- Frames and the media item ---------------------------------------------------------------
vexa_global_access_cache* vexa_global_access_cache_create();
int output_driver_av_common_async_message(comm_socket_v4_packet* packet);

// ---- Reports and text ----------------------------------------------------------------------
int comm_socket_v4_packet_write_nv_pair(comm_socket_v4_packet* packet, const char* name,
                                        const char* value);
int comm_socket_v4_packet_write_nv_pairf(comm_socket_v4_packet* packet, const char* name,
                                         const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::string cpu_status();  // each begins with a comma
std::string mem_status();
std::string shm_status();
void chomp(char* line);
// Splits "name=value" in place at the first '='; blanks around both are trimmed. Sets both to
// null when the line is not a pair (no '=' or an empty name); "name=" gives an empty value.
void divide_name_equ_value_pair(char* line, char** name, char** value);

// ---- Hook pointers (installed by the driver) -----------------------------------------------
extern void (*vexa_on_report)(void* context, comm_socket_v4_packet* packet);
extern void (*vexa_on_set)(void* context, const char* name, const std::string& value);
extern int (*output_on_reset_media_item)();
extern int (*output_driver_on_async_output_message)(comm_socket_v4_packet* packet);
// Called by the set hook when it refuses a setting: the one-line reason goes back to the client
// that asked, as the reply's error.
void vexa_set_refused(const char* reason);

// ---- Flags and globals ---------------------------------------------------------------------
extern bool vexa_auto_socket_create;
extern bool output_enable_video_input;
extern bool vexa_run_as_realtime;
extern bool vexa_do_mlock;
extern bool vexa_stderr_to_log;
extern bool vexa_restore_only;        // --restore
extern const char* vexa_pixel_level;  // the pixel converters' level, for the status reply
extern volatile int32_t DIE4;         // shutdown requests; changed by signal handlers

extern const char* vexa_file;
extern const char* vexa_file_metadir;
extern const char* vexa_sock;
extern vexa_meta_record* vexa_meta;
extern metadata_v4_metadata_context* vexa_metadata;
extern std::string output_media_item_metadir;
extern std::string output_media_item_socket_path;
