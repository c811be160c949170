// SPDX-License-Identifier: MIT
// The smallest program there is, linked static: what starting a program
// costs this machine, and no more.

int main() { return 0; }
