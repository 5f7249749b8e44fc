#pragma once
namespace app_lib {
int run(int argc, char **argv);
}
