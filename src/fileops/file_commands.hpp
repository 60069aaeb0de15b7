// The file commands the main loop reaches: Copy, Move, Backup, Delete and the attribute keys.
#pragma once

#include "fileops/attribute_command.hpp"
#include "fileops/delete_command.hpp"
#include "fileops/transfer_commands.hpp"
