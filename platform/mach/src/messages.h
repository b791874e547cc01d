/*
 * Declares the send and receive steps that mach_msg runs in that order on one buffer, where a
 * received message replaces the one sent.
 */
#pragma once

// The two halves of mach_msg.

#include <mach/message.h>

namespace mach {

mach_msg_return_t send_message(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t send_size,
                               mach_msg_timeout_t timeout);

mach_msg_return_t receive_message(mach_msg_header_t* msg, mach_msg_option_t option, mach_msg_size_t rcv_size,
                                  mach_port_name_t rcv_name, mach_msg_timeout_t timeout);

}  // namespace mach
