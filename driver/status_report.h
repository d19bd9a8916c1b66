// The driver's part of a status reply: activity, errors, the device and the console.
#pragma once

#include <string>

struct comm_socket_v4_packet;

// Asks the output in force.
void driver_on_report(void* context, comm_socket_v4_packet* packet);
// The framebuffer output's pairs.
void fbdev_status_report(comm_socket_v4_packet* packet);
// The process's part of "*active": shared memory, memory and processor use.
std::string process_status_text();
