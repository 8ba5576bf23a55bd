/*
 * Starts the local address as zeros with the family AF_INET.
 */
#include "kernel/natdetector/nat_info.h"

nat_info::nat_info() : m_local{} { m_local.sin_family = AF_INET; }
