// The frame-buffer domain: numbered shared-memory buffers (memfd) that frames live in. A buffer
// number is what a frame's buffer references carry; readers map it through the access cache.
// Creating, looking up and freeing buffers may happen on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct cnb_context;            // the domain's buffers
extern cnb_context* vexa_cnb;  // null until joined
// The process's own buffer in the domain and the driver's descriptor of it (-1 when none).
extern int image_cnb_buffer;
extern int image_cnb_buffer_fd;

struct cnb_buffer_info {
    int fd;           // the buffer's memfd, owned by the domain
    uint64_t size;    // bytes
    uint64_t serial;  // unique for the process's life: tells a reused number from its old buffer
};

// Joins the domain (vexa_cnb set); joining twice changes nothing.
void cnb_domain_join();
// Creates the process's own buffer once. 0 on success.
int cnb_alloc_init();
// Creates a buffer of `size` bytes (zero-filled). Returns its number, or -1 with a one-line reason
// on stderr.
int cnb_buffer_create(uint64_t size, const char* purpose);
// False when `number` names no live buffer.
bool cnb_buffer_lookup(int number, cnb_buffer_info* info);
// Frees the buffer; its number may be handed out again. Mappings made earlier stay valid.
void cnb_buffer_free(int number);
// The same, but only while `number` still names the buffer of that serial: memory that may outlive
// the domain (a decoder's pictures) never frees a number handed out again since.
void cnb_buffer_free_serial(int number, uint64_t serial);
// Frees every buffer and leaves the domain (vexa_cnb null).
void cnb_domain_leave();
