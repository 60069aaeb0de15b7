// The file commands the main loop reaches: Copy, Move, Backup, Delete and the attribute keys.
#pragma once

#include "program/fileops/attribute_command.hpp"
#include "program/fileops/delete_command.hpp"
#include "program/fileops/transfer_commands.hpp"
