/*
 * Stand-in for the crash handler executable that the crash-reporting client starts to write
 * crash dumps. This client captures message events only and starts no handler; the program
 * exists so that the distress monitor has a handler to install. It handles nothing.
 */
#include <stdio.h>

int main(void)
{
    fputs("crashpad_handler: this build writes no crash dumps\n", stderr);
    return 1;
}
