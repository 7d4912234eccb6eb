#pragma once
// Resource and control numbers of the desktop program, the one place they are written:
// plain #defines, so that the resource script (res/ui/velkano.rc) includes this file too,
// and the GUI tests read their numbers from here.

#define IDI_VELKANO 101
#define IDD_FLASHER 102
#define IDB_LIGHT_STRIP 103

// The phone's data
#define IDC_MODEL_LABEL 1034
#define IDC_MODEL 1005
#define IDC_VERSION_LABEL 1036
#define IDC_VERSION 1015
#define IDC_FLASH_LABEL 1037
#define IDC_FLASH 1016
#define IDC_PHONE_FRAME 1041

// The pack
#define IDC_PACK_LABEL 1047
#define IDC_PACK_NUMBER 1020
#define IDC_PACK_STEPPER 1049
#define IDC_LANGUAGES_LABEL 1039
#define IDC_PACK_LANGUAGES 1021
#define IDC_VERSIONS_LABEL 1040
#define IDC_PACK_VERSIONS 1023
#define IDC_PACK_FRAME 1022
#define IDC_PROGRESS 1003

// The right column
#define IDC_PORT_BOX 1050
#define IDC_PHONES_LABEL 1042
#define IDC_PHONES 1025
#define IDC_RATE_LABEL 1045
#define IDC_RATE 1026
#define IDC_COUNTERS_FRAME 1024
#define IDC_AUTO_LOOP_FRAME 1052
#define IDC_AUTO_LOOP 1044
#define IDC_BUTTON 1007

// The bottom row
#define IDC_SEPARATOR 1043
#define IDC_STATUS 1018
#define IDC_ELAPSED 1019
#define IDC_PORT_STATE 1009
#define IDC_ADDRESS 1033
