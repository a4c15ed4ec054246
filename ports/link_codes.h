#pragma once
// The port engine's numbers: every error, state, status and log number of the
// port engine and the transfer engine, named, with its text in the message table
// (link_str_map.h). One list makes both the constants and the table.
//
// Error vocabulary, by layer:
// - Device layer (platform/serial, platform/net): the platform's error numbers,
//   negated in the results of the serial device API (serial_device.h), positive
//   as the socket library's last error (10035, 10061, ...).
// - Port engine, low level (dispatchers, device layers, triggers, the transfer
//   engine's base): int32_t results, >= 0 for success or a count, < 0 an ec code
//   of this list. A failed open or device set-up passes the platform's error
//   number on negated (ecFileNotFound, ecAccessDenied, ecNameTooLong, ...); a
//   device that fails under a read or write gives ecDeviceReadError or
//   ecDeviceWriteError; a failed allocation ecOutOfMemory (ecTapiNoMem in the
//   device threads).
// - Socket layer: the positive ecWs numbers, its own (ecWsEngineError to
//   ecWsCantResolveAddress) and the socket library's (ecWsBase and up), raised as
//   ELinkSocketException (link_socket.h), handed to OnWsError, or negated as a
//   low-level result.
// - Component layer (the port components, the transfer component): exceptions
//   of the ELinkException tree (link_except.h). CheckResultCode turns a negative
//   result into the class of its code (ecCommNotOpen -> ECommNotOpen, ...), the
//   platform's plat::EOutOfMemory or plat::EInOutError for ecFileNotFound to
//   ecGeneralFailure, else ELinkException "Link exception".
// - What cannot be returned or raised to a caller (a worker thread's failure, an
//   exception out of an event handler or a destructor) goes to plat::show_error,
//   whose display the application sets. Apart from the COM number picker
//   (link_sel_com.h), nothing in the engine opens a dialog.
//
// Names: ec for the error codes (negative, and the socket layer's positive
// numbers), ps for the transfer status, sc for the other state, status and log
// numbers (named after their texts; the engine produces none of them). A text is
// looked up by the absolute value of its number.
#include <cstdint>

// X(name, number, text): a number with its row in the message table, in table
// order (ascending absolute value). An empty text makes the lookup fall back to
// the system's text. P(name, number): a platform error number the engine passes
// on negated that has no row (its text is the system's).
#define PORTS_LINK_CODES(X, P) \
  X(ecOK, 0, "OK") \
  /* Files and devices: the platform's numbers, negated. */ \
  X(ecFileNotFound, -2, "File not found") \
  X(ecPathNotFound, -3, "Path not found") \
  X(ecTooManyFiles, -4, "Too many open files") \
  X(ecAccessDenied, -5, "File access denied") \
  X(ecInvalidHandle, -6, "Invalid file handle") \
  X(ecOutOfMemory, -8, "Insufficient memory") \
  X(ecInvalidDrive, -15, "Invalid drive") \
  X(ecNoMoreFiles, -18, "No more files") \
  X(ecReadPastEnd, -100, "Attempt to read beyond end of file") \
  X(ecDiskFull, -101, "Disk is full") \
  X(ecNotAssigned, -102, "File/device not assigned") \
  X(ecNotOpen, -103, "File/device not open") \
  X(ecNotOpenInput, -104, "File/device not open for input") \
  X(ecNotOpenOutput, -105, "File/device not open for output") \
  X(ecWriteProtected, -150, "Disk is write-protected") \
  X(ecUnknownUnit, -151, "Unknown disk unit") \
  X(ecDriveNotReady, -152, "Drive is not ready") \
  X(ecUnknownCommand, -153, "Unknown command") \
  X(ecDataError, -154, "Data error") \
  X(ecBadRequestLength, -155, "Bad request structure length") \
  X(ecSeekError, -156, "Seek error") \
  X(ecUnknownMedia, -157, "Unknown media type") \
  X(ecSectorNotFound, -158, "Disk sector not found") \
  X(ecOutOfPaper, -159, "Printer is out of paper") \
  X(ecDeviceWriteError, -160, "Device write error") \
  X(ecDeviceReadError, -161, "Device read error") \
  X(ecGeneralFailure, -162, "General failure") \
  P(ecNameTooLong, -206) \
  P(ecFileTooLarge, -223) \
  /* Components. */ \
  X(ecBadHandle, -1001, "Bad handle passed to com function") \
  X(ecBadArgument, -1002, "Bad argument passed to function") \
  X(ecGotQuitMsg, -1003, "Got quit message") \
  X(ecBufferTooBig, -1004, "Terminal buffer greater than 65521") \
  X(ecPortNotAssigned, -1005, "ComPort component not assigned") \
  X(ecInternal, -1006, "Internal error creating window class") \
  X(ecModemNotAssigned, -1007, "Modem component not assigned") \
  X(ecPhonebookNotAssigned, -1008, "Phonebook component not assigned") \
  X(ecCannotUseWithWinSock, -1009, "Component not compatible with WinSock") \
  /* Opening a port. */ \
  X(ecBadId, -2001, "ie_BadId - Specified comport doesn't exist") \
  X(ecBaudRate, -2002, "ie_Baudrate - unsupported baud rate") \
  X(ecByteSize, -2003, "ie_Bytesize - invalid byte size") \
  X(ecDefault, -2004, "ie_Default - error in default parameters") \
  X(ecHardware, -2005, "ie_Hardware - Specified comport in use") \
  X(ecMemory, -2006, "ie_Memory - unable to allocate queues") \
  X(ecCommNotOpen, -2007, "ie_NOpen - device not open") \
  X(ecAlreadyOpen, -2008, "ie_Open - device already open") \
  X(ecNoHandles, -2009, "No more handles, can't open port") \
  X(ecNoTimers, -2010, "No timers available") \
  X(ecNoPortSelected, -2011, "The ComNumber property of the TLinkComPort has not been set") \
  X(ecNotOpenedByTapi, -2012, "Comport was not opened by Tapi") \
  /* Serial input and output. */ \
  X(ecNullApi, -3001, "No device layer specified") \
  X(ecNotSupported, -3002, "Function not supported by driver") \
  X(ecRegisterHandlerFailed, -3003, "EnableCommNotification failed") \
  X(ecPutBlockFail, -3004, "Failed to put entire block") \
  X(ecGetBlockFail, -3005, "Failed to get entire block") \
  X(ecBufferTooSmall, -3006, "Output buffer too small for block") \
  X(ecBufferIsEmpty, -3007, "Buffer is empty") \
  X(ecTracingNotEnabled, -3008, "Tracing not enabled") \
  X(ecLoggingNotEnabled, -3009, "Logging not enabled") \
  X(ecBaseAddressNotSet, -3010, "Base address not set") \
  /* Modem. */ \
  X(ecModemNotStarted, -4001, "Modem not started") \
  X(ecModemBusy, -4002, "Modem is busy") \
  X(ecModemNotDialing, -4003, "Modem is not dialing") \
  X(ecNotDialing, -4004, "Not dialing") \
  X(ecAlreadyDialing, -4005, "Already dialing") \
  X(ecModemNotResponding, -4006, "Modem is not responding") \
  X(ecModemRejectedCommand, -4007, "Modem rejected the command") \
  X(ecModemStatusMismatch, -4008, "Modem status mismatch") \
  X(ecModemNotConnected, -4009, "Modem is not connected") \
  X(ecModemCommandTimeout, -4010, "Modem command timed out") \
  X(ecModemConfigNotFound, -4011, "Modem configuration not found") \
  X(ecModemDatabaseNotFound, -4012, "Modem database not found") \
  X(ecModemNotInDatabase, -4013, "Modem not found in database") \
  X(ecDialStringEmpty, -4014, "Dial string is empty") \
  X(ecModemAlreadyAnswering, -4015, "Modem is already answering") \
  X(ecModemNotAnswering, -4016, "Modem is not answering") \
  X(ecModemInitFailed, -4017, "Modem initialization failed") \
  X(ecNoPhoneNumber, -4020, "Phone number not specified") \
  X(ecDialerNotAssigned, -4021, "Dialer component not assigned") \
  /* Modem states and responses. */ \
  X(scModemReady, 4101, "Modem ready") \
  X(scModemResponseBase, 4200, "") \
  X(scModemOK, 4201, "Modem response: OK") \
  X(scModemConnect, 4202, "Modem response: CONNECT") \
  X(scModemRing, 4203, "Modem response: RING") \
  X(scModemNoCarrier, 4204, "Modem response: NO CARRIER") \
  X(scModemError, 4205, "Modem response: ERROR") \
  X(scModemNoDialTone, 4206, "Modem response: NO DIALTONE") \
  X(scModemBusy, 4207, "Modem response: BUSY") \
  X(scModemNoAnswer, 4208, "Modem response: NO ANSWER") \
  X(scModemVoice, 4209, "Modem response: VOICE") \
  X(scModemFax, 4210, "Modem response: FAX") \
  X(scModemData, 4211, "Modem response: DATA") \
  X(scModemRinging, 4212, "Modem response: RINGING") \
  X(scModemCarrier, 4213, "Modem response: CARRIER") \
  /* Dialler states. */ \
  X(scDialerDialing, 4301, "Dialing") \
  X(scDialerWaitingForAnswer, 4302, "Waiting for answer") \
  X(scDialerConnected, 4303, "Connected") \
  X(scDialerRedialPending, 4304, "Redial pending") \
  X(scDialerWaitingToRedial, 4305, "Waiting to redial") \
  X(scDialerCancelled, 4306, "Dialing cancelled") \
  X(scDialerBusyRedialing, 4307, "Line busy, redialing") \
  X(scDialerNoAnswerRedialing, 4308, "No answer, redialing") \
  X(scDialerNoDialTone, 4309, "No dial tone") \
  X(scDialerHangingUp, 4310, "Hanging up") \
  X(scDialerIdle, 4311, "Dialer idle") \
  X(scDialerFailed, 4312, "Dialing failed") \
  /* Packet states. */ \
  X(scPacketStarted, 4401, "Packet started") \
  X(scPacketCompleted, 4402, "Packet completed") \
  X(scPacketTimedOut, 4403, "Packet timed out") \
  /* Fax states. */ \
  X(scFaxSendIdle, 4500, "Fax send: idle") \
  X(scFaxSendInitModem, 4501, "Fax send: initializing modem") \
  X(scFaxSendDialing, 4502, "Fax send: dialing") \
  X(scFaxSendWaitConnect, 4503, "Fax send: waiting for connect") \
  X(scFaxSendConnected, 4504, "Fax send: connected") \
  X(scFaxSendStationId, 4505, "Fax send: sending station ID") \
  X(scFaxSendNegotiating, 4506, "Fax send: negotiating session") \
  X(scFaxSendTraining, 4507, "Fax send: training") \
  X(scFaxSendTrainRetry, 4508, "Fax send: training failed, retrying") \
  X(scFaxSendOpenCover, 4509, "Fax send: opening cover page") \
  X(scFaxSendSendCover, 4510, "Fax send: sending cover page") \
  X(scFaxSendOpenPage, 4511, "Fax send: opening page") \
  X(scFaxSendSendPage, 4512, "Fax send: sending page data") \
  X(scFaxSendPageSent, 4513, "Fax send: page sent") \
  X(scFaxSendWaitPageConfirm, 4514, "Fax send: waiting for page confirmation") \
  X(scFaxSendPageConfirmed, 4515, "Fax send: page confirmed") \
  X(scFaxSendPageRejected, 4516, "Fax send: page rejected, resending") \
  X(scFaxSendSendEndOfDoc, 4517, "Fax send: sending end of document") \
  X(scFaxSendWaitFinalConfirm, 4518, "Fax send: waiting for final confirmation") \
  X(scFaxSendDisconnecting, 4519, "Fax send: disconnecting") \
  X(scFaxSendHangingUp, 4520, "Fax send: hanging up") \
  X(scFaxSendCompleted, 4521, "Fax send: completed") \
  X(scFaxSendAborted, 4522, "Fax send: aborted") \
  X(scFaxSendFailed, 4523, "Fax send: failed") \
  X(scFaxPreparePage, 4550, "Fax: preparing page") \
  X(scFaxConvertPage, 4551, "Fax: converting page") \
  X(scFaxPageConverted, 4552, "Fax: page converted") \
  X(scFaxConvertDone, 4553, "Fax: conversion finished") \
  X(scFaxReceiveWaiting, 4599, "Fax receive: waiting") \
  X(scFaxReceiveBase, 4600, "") \
  X(scFaxReceiveInitModem, 4601, "Fax receive: initializing modem") \
  X(scFaxReceiveWaitCall, 4602, "Fax receive: waiting for call") \
  X(scFaxReceiveAnswering, 4603, "Fax receive: answering") \
  X(scFaxReceiveConnected, 4604, "Fax receive: connected") \
  X(scFaxReceiveStationId, 4605, "Fax receive: remote station ID received") \
  X(scFaxReceiveNegotiating, 4606, "Fax receive: negotiating session") \
  X(scFaxReceiveTraining, 4607, "Fax receive: training") \
  X(scFaxReceivePageData, 4608, "Fax receive: receiving page data") \
  X(scFaxReceivePageReceived, 4609, "Fax receive: page received") \
  X(scFaxReceiveEndOfDoc, 4610, "Fax receive: end of document") \
  X(scFaxReceiveCompleted, 4611, "Fax receive: completed") \
  X(scFaxServerBase, 4630, "") \
  X(scFaxServerWaitJob, 4631, "Fax server: waiting for job") \
  X(scFaxServerSendingJob, 4632, "Fax server: sending job") \
  X(scFaxServerJobDone, 4633, "Fax server: job finished") \
  X(scFaxPrinterBase, 4660, "") \
  X(scFaxPrinterStarting, 4661, "Fax printer: starting") \
  X(scFaxPrinterPageStarted, 4662, "Fax printer: page started") \
  X(scFaxPrinterPageFinished, 4663, "Fax printer: page finished") \
  X(scFaxPrinterFinished, 4664, "Fax printer: finished") \
  X(scFaxPrinterHeaderLine, 4665, "Fax printer: header line") \
  X(scFaxPrinterFooterLine, 4666, "Fax printer: footer line") \
  X(scFaxPrinterScaling, 4667, "Fax printer: scaling") \
  X(scFaxPrinterPrinting, 4668, "Fax printer: printing") \
  X(scFaxPrinterCancelled, 4669, "Fax printer: cancelled") \
  X(scFaxPrinterFailed, 4670, "Fax printer: failed") \
  X(scFaxPrinterIdle, 4671, "Fax printer: idle") \
  /* Transfer status. */ \
  X(psOK, 4700, "OK") \
  X(psProtocolHandshake, 4701, "Protocol handshaking in progress") \
  X(psInvalidDate, 4702, "Bad date/time stamp received and ignored") \
  X(psFileRejected, 4703, "File rejected") \
  X(psFileRenamed, 4704, "File renamed") \
  X(psSkipFile, 4705, "File skipped") \
  X(psFileDoesntExist, 4706, "File doesn't exist locally, skipped") \
  X(psCantWriteFile, 4707, "File skipped ") \
  X(psTimeout, 4708, "Time out in protocol") \
  X(psBlockCheckError, 4709, "Bad checksum or CRC") \
  X(psLongPacket, 4710, "Block too long") \
  X(psDuplicateBlock, 4711, "Duplicate block received and ignored ") \
  X(psProtocolError, 4712, "Error in protocol") \
  X(psCancelRequested, 4713, "Cancel requested") \
  X(psEndFile, 4714, "At end of file") \
  X(psResumeBad, 4715, "B+ host refused resume request") \
  X(psSequenceError, 4716, "Block was out of sequence") \
  X(psAbortNoCarrier, 4717, "Aborting on carrier loss") \
  X(psGotCrcE, 4718, "Got CrcE packet (Zmodem)") \
  X(psGotCrcG, 4719, "Got CrcG packet (Zmodem)") \
  X(psGotCrcW, 4720, "Got CrcW packet (Zmodem)") \
  X(psGotCrcQ, 4721, "Got CrcQ packet (Zmodem)") \
  X(psTryResume, 4722, "B+ is trying to resume a download") \
  X(psHostResume, 4723, "B+ host is resuming") \
  X(psWaitAck, 4724, "Waiting for B+ ACK") \
  X(psHeaderPartial, 4725, "") \
  X(psHeaderComplete, 4726, "") \
  X(psReserved4727, 4727, "") \
  X(psReserved4728, 4728, "") \
  X(psAbort, 4730, "") \
  /* Telephony states. */ \
  X(scTelephonyInitializing, 4801, "Telephony: initializing") \
  X(scTelephonyLineOpened, 4802, "Telephony: line opened") \
  X(scTelephonyDialing, 4803, "Telephony: dialing") \
  X(scTelephonyDialTone, 4804, "Telephony: dial tone") \
  X(scTelephonyRinging, 4805, "Telephony: ringing") \
  X(scTelephonyConnected, 4806, "Telephony: connected") \
  X(scTelephonyBusy, 4807, "Telephony: busy") \
  X(scTelephonyIdle, 4808, "Telephony: idle") \
  X(scCallStateIdle, 4820, "Call state: idle") \
  X(scCallStateOffering, 4821, "Call state: offering") \
  X(scCallStateAccepted, 4822, "Call state: accepted") \
  X(scCallStateDialTone, 4823, "Call state: dial tone") \
  X(scCallStateDialing, 4824, "Call state: dialing") \
  X(scCallStateRingback, 4825, "Call state: ringback") \
  X(scCallStateBusy, 4826, "Call state: busy") \
  X(scCallStateConnected, 4827, "Call state: connected") \
  X(scCallStateDisconnected, 4828, "Call state: disconnected") \
  X(scTelephonyPortOpened, 4830, "Telephony: port opened") \
  X(scTelephonyPortClosed, 4831, "Telephony: port closed") \
  X(scTelephonyPortInUse, 4832, "Telephony: port in use") \
  X(scWavePlaying, 4840, "Telephony: wave playing") \
  X(scWaveFinished, 4841, "Telephony: wave finished") \
  X(scWaveRecording, 4842, "Telephony: wave recording") \
  X(scWaveRecordFinished, 4843, "Telephony: recording finished") \
  /* Triggers. */ \
  X(ecNoMoreTriggers, -5001, "No more trigger slots") \
  X(ecTriggerTooLong, -5002, "Data trigger too long") \
  X(ecBadTriggerHandle, -5003, "Bad trigger handle") \
  /* Packets. */ \
  X(ecPacketStartInvalid, -5501, "Packet start condition is invalid") \
  X(ecPacketEndInvalid, -5502, "Packet end condition is invalid") \
  X(ecPacketSizeInvalid, -5503, "Packet size is invalid") \
  X(ecPacketTimeout, -5504, "Packet timed out") \
  X(ecPacketNotEnabled, -5505, "Packet is not enabled") \
  X(ecPacketOverflow, -5506, "Packet buffer overflow") \
  /* Transfers. */ \
  X(ecBadFileList, -6001, "Bad format in file list") \
  X(ecNoSearchMask, -6002, "No search mask specified during transmit") \
  X(ecNoMatchingFiles, -6003, "No files matched search mask") \
  X(ecDirNotFound, -6004, "Directory in search mask doesn't exist") \
  X(ecCancelRequested, -6005, "Cancel requested") \
  X(ecTimeout, -6006, "Fatal time out") \
  X(ecProtocolError, -6007, "Unrecoverable event during protocol") \
  X(ecTooManyErrors, -6008, "Too many errors during protocol") \
  X(ecSequenceError, -6009, "Block sequence error in Xmodem") \
  X(ecNoFilename, -6010, "No filename specified in protocol receive") \
  X(ecFileRejected, -6011, "File was rejected") \
  X(ecCantWriteFile, -6012, "Cant write file") \
  X(ecKermitTableFull, -6013, "Kermit window table is full, fatal error") \
  X(ecAbortNoCarrier, -6014, "Aborting due to carrier loss") \
  X(ecBadProtocolFunction, -6015, "Function not supported by protocol") \
  X(ecProtocolAborted, -6016, "Protocol aborted") \
  /* Settings files and databases. */ \
  X(ecKeyTooLong, -7001, "Key too long") \
  X(ecDataTooLarge, -7002, "Data too large") \
  X(ecIniInternal, -7003, "Internal INI file error") \
  X(ecIniWrite, -7004, "INI file write error") \
  X(ecIniRead, -7005, "INI file read error") \
  X(ecDatabaseInternal, -7006, "Internal database error") \
  X(ecRecordExists, -7007, "Record already exists") \
  X(ecRecordNotFound, -7008, "Record not found") \
  X(ecInvalidRecord, -7009, "Invalid record") \
  X(ecDatabaseFull, -7010, "Database full") \
  X(ecDatabaseEmpty, -7011, "Database empty") \
  X(ecIndexInternal, -7012, "Internal index error") \
  X(ecBadFieldList, -7013, "Bad field list") \
  X(ecBadFieldForIndex, -7014, "Bad field for index") \
  /* Phonebook. */ \
  X(ecPhonebookEntryNotFound, -7500, "Phonebook entry not found") \
  X(ecPhonebookFull, -7501, "Phonebook is full") \
  X(ecPhonebookEntryInvalid, -7502, "Phonebook entry is invalid") \
  /* Fax. */ \
  X(ecFaxBadFormat, -8001, "Bad fax file format") \
  X(ecBadGraphicsFormat, -8002, "Bad graphics file format") \
  X(ecConvertAbort, -8003, "Fax conversion aborted") \
  X(ecUnpackAbort, -8004, "Fax unpacking aborted") \
  X(ecCantMakeBitmap, -8005, "Cannot create bitmap") \
  X(ecFaxPageNotOpen, -8050, "Fax page is not open") \
  X(ecFaxPageEmpty, -8051, "Fax page is empty") \
  X(ecFaxPageTooLarge, -8052, "Fax page is too large") \
  X(ecInvalidPageNumber, -8053, "Invalid page number") \
  X(ecFaxBadHeader, -8054, "Fax header is invalid") \
  X(ecFaxFileEmpty, -8055, "Fax file is empty") \
  X(ecFaxBadMachine, -8060, "Remote fax machine is not compatible") \
  X(ecFaxBadModemResult, -8061, "Unexpected modem result during fax") \
  X(ecFaxTrainError, -8062, "Fax training failed") \
  X(ecFaxInitError, -8063, "Fax modem initialization failed") \
  X(ecFaxBusy, -8064, "Fax line is busy") \
  X(ecFaxVoiceCall, -8065, "Voice answered the fax call") \
  X(ecFaxDataCall, -8066, "Data modem answered the fax call") \
  X(ecFaxNoDialTone, -8067, "No dial tone for fax") \
  X(ecFaxNoCarrier, -8068, "No carrier for fax") \
  X(ecFaxSessionError, -8069, "Fax session error") \
  X(ecFaxPageError, -8070, "Fax page error") \
  X(ecFaxPageRetryLimit, -8071, "Fax page retry limit reached") \
  X(ecFaxTimeout, -8072, "Fax timed out") \
  X(ecFaxRemoteCancel, -8073, "Remote fax cancelled the session") \
  X(ecFaxSessionAborted, -8074, "Fax session was aborted") \
  X(ecFaxModemLacksClass, -8075, "Fax modem does not support this class") \
  X(ecFaxCoverNotFound, -8080, "Fax cover file not found") \
  X(ecFaxCoverInvalid, -8081, "Fax cover file is invalid") \
  X(ecFaxHeaderTooLong, -8082, "Fax header line is too long") \
  X(ecFaxStationIdTooLong, -8083, "Fax station ID is too long") \
  X(ecFaxNoPages, -8085, "No fax pages to send") \
  X(ecFaxServerNotRunning, -8087, "Fax server is not running") \
  X(ecFaxJobFileInvalid, -8088, "Fax job file is invalid") \
  X(ecFaxJobNotFound, -8089, "Fax job not found") \
  X(ecFaxQueueFull, -8090, "Fax job queue is full") \
  X(ecFaxJobActive, -8091, "Fax job is already active") \
  X(ecFaxJobCancelled, -8092, "Fax job was cancelled") \
  X(ecFaxPrinterNotInstalled, -8100, "Fax printer driver not installed") \
  X(ecFaxPrinterNotReady, -8101, "Fax printer is not ready") \
  X(ecFaxPrintFailed, -8102, "Fax print job failed") \
  X(ecFaxPrintCancelled, -8103, "Fax print job cancelled") \
  X(ecFaxViewerNoFile, -8300, "Fax viewer: no file") \
  X(ecFaxViewerBadFile, -8301, "Fax viewer: bad file") \
  X(ecFaxViewerPageNotFound, -8302, "Fax viewer: page not found") \
  X(ecFaxViewerCantScale, -8303, "Fax viewer: cannot scale page") \
  X(ecFaxViewerCantRotate, -8304, "Fax viewer: cannot rotate page") \
  X(ecFaxViewerOutOfMemory, -8305, "Fax viewer: out of memory") \
  X(ecImageNotFound, -8310, "Image file not found") \
  X(ecImageFormatUnsupported, -8311, "Image file format not supported") \
  X(ecImageDamaged, -8312, "Image file is damaged") \
  X(ecImageBadWidth, -8313, "Image width is invalid") \
  X(ecImageBadHeight, -8314, "Image height is invalid") \
  X(ecImageCompressionUnsupported, -8315, "Image compression not supported") \
  X(ecImageDepthUnsupported, -8316, "Image color depth not supported") \
  X(ecImageTooManyStrips, -8317, "Image has too many strips") \
  X(ecImageReadError, -8318, "Image read error") \
  X(ecFaxLogCantOpen, -8320, "Fax log file cannot be opened") \
  X(ecFaxLogWriteError, -8321, "Fax log file write error") \
  X(ecFaxLogFull, -8322, "Fax log file is full") \
  X(ecFaxStatusNotAssigned, -8330, "Fax status window not assigned") \
  X(ecFaxStatusBusy, -8331, "Fax status window is busy") \
  X(ecFaxStatusFailed, -8332, "Fax status display failed") \
  X(ecFaxNotAssigned, -8340, "Fax component not assigned") \
  X(ecFaxClassNotSupported, -8500, "Fax class not supported by modem") \
  /* Socket layer, then the socket library's own numbers. */ \
  X(ecWsEngineError, 9001, "Link Engine Error") \
  X(ecWsLoadError, 9002, "Error loading Winsock DLL") \
  X(ecWsVersionError, 9003, "Incorrect version of Winsock") \
  X(ecWsNotStarted, 9004, "Winsock not initialized - %s") \
  X(ecWsInvalidPort, 9005, "Specified port is not valid") \
  X(ecWsCantChangeWhileConnected, 9006, "Cannot change parameter while socket is connected") \
  X(ecWsCantResolveAddress, 9007, "Cannot resolve destination address") \
  X(ecWsBase, 10000, "") \
  X(ecWsInterrupted, 10004, "Interrupted system call") \
  X(ecWsBadFile, 10009, "Bad file number") \
  X(ecWsAccessDenied, 10013, "Permission denied") \
  X(ecWsBadAddress, 10014, "Bad address") \
  X(ecWsInvalidArgument, 10022, "Invalid argument") \
  X(ecWsTooManySockets, 10024, "Too many open sockets") \
  X(ecWsWouldBlock, 10035, "The operation would block") \
  X(ecWsInProgress, 10036, "An operation is now in progress") \
  X(ecWsAlreadyInProgress, 10037, "An operation is already in progress") \
  X(ecWsNotSocket, 10038, "The handle is not a socket") \
  X(ecWsDestAddressRequired, 10039, "The destination address is required for this operation") \
  X(ecWsMessageTooLong, 10040, "The message is too long") \
  X(ecWsWrongProtocolType, 10041, "The protocol is the wrong type for this socket") \
  X(ecWsProtocolOption, 10042, "The protocol option is not available") \
  X(ecWsProtocolNotSupported, 10043, "The protocol is not supported") \
  X(ecWsSocketTypeNotSupported, 10044, "The socket type is not supported") \
  X(ecWsOperationNotSupported, 10045, "The operation is not supported on this socket") \
  X(ecWsProtocolFamilyNotSupported, 10046, "The protocol family is not supported") \
  X(ecWsAddressFamilyNotSupported, 10047, "The address family is not supported by the protocol family") \
  X(ecWsAddressInUse, 10048, "The address is already in use") \
  X(ecWsAddressNotAvailable, 10049, "The address is not available") \
  X(ecWsNetworkDown, 10050, "The network is down") \
  X(ecWsNetworkUnreachable, 10051, "The network is unreachable") \
  X(ecWsNetworkReset, 10052, "The network dropped the connection on reset") \
  X(ecWsConnectionAborted, 10053, "The connection was aborted by the software") \
  X(ecWsConnectionReset, 10054, "The connection was reset by the peer") \
  X(ecWsNoBufferSpace, 10055, "No buffer space is available") \
  X(ecWsAlreadyConnected, 10056, "The socket is already connected") \
  X(ecWsNotConnected, 10057, "The socket is not connected") \
  X(ecWsShutdown, 10058, "Cannot send after the socket was shut down") \
  X(ecWsTooManyReferences, 10059, "Too many references") \
  X(ecWsTimedOut, 10060, "The connection timed out") \
  X(ecWsConnectionRefused, 10061, "The attempt to connect was forcibly refused") \
  X(ecWsSymbolicLinkLoop, 10062, "Too many levels of symbolic links") \
  X(ecWsNameTooLong, 10063, "The name is too long") \
  X(ecWsHostDown, 10064, "The host is down") \
  X(ecWsHostUnreachable, 10065, "There is no route to the host") \
  X(ecWsDirectoryNotEmpty, 10066, "The directory is not empty") \
  X(ecWsTooManyProcesses, 10067, "Too many processes") \
  X(ecWsTooManyUsers, 10068, "Too many users") \
  X(ecWsQuotaExceeded, 10069, "The disk quota was exceeded") \
  X(ecWsStaleHandle, 10070, "Stale file handle") \
  X(ecWsRemotePathTooDeep, 10071, "Too many levels of remote in the path") \
  X(ecWsSystemNotReady, 10091, "The network subsystem is not ready") \
  X(ecWsVersionNotSupported, 10092, "This version of Winsock is not supported") \
  X(ecWsNotInitialised, 10093, "Winsock has not been initialized") \
  X(ecWsDisconnecting, 10101, "The connection is shutting down") \
  X(ecWsHostNotFound, 11001, "Host not found") \
  X(ecWsTryAgain, 11002, "Host not found, or server failure; try again") \
  X(ecWsNoRecovery, 11003, "Non-recoverable error") \
  X(ecWsNoData, 11004, "Valid name, but no data record of the requested type") \
  /* Remote access, line and call states. */ \
  X(scRasOpeningPort, 13501, "Remote access: opening port") \
  X(scRasPortOpened, 13502, "Remote access: port opened") \
  X(scRasConnectingDevice, 13503, "Remote access: connecting device") \
  X(scRasDeviceConnected, 13504, "Remote access: device connected") \
  X(scRasAllDevicesConnected, 13505, "Remote access: all devices connected") \
  X(scRasAuthenticating, 13506, "Remote access: authenticating") \
  X(scRasAuthNotice, 13507, "Remote access: authentication notice") \
  X(scRasAuthRetry, 13508, "Remote access: retrying authentication") \
  X(scRasAuthCallback, 13509, "Remote access: authentication callback") \
  X(scRasChangingPassword, 13510, "Remote access: changing password") \
  X(scRasCheckingProjection, 13511, "Remote access: checking projection") \
  X(scRasMeasuringLinkSpeed, 13512, "Remote access: measuring link speed") \
  X(scRasAuthAck, 13513, "Remote access: authentication acknowledged") \
  X(scRasReAuthenticating, 13514, "Remote access: re-authenticating") \
  X(scRasAuthenticated, 13515, "Remote access: authenticated") \
  X(scRasPrepareCallback, 13516, "Remote access: preparing for callback") \
  X(scLineOtherState, 13533, "Line: other state") \
  X(scLineRinging, 13534, "Line: ringing") \
  X(scLineConnected, 13535, "Line: connected") \
  X(scLineDisconnected, 13536, "Line: disconnected") \
  X(scLineMessageWaiting, 13537, "Line: message waiting") \
  X(scLineInService, 13538, "Line: in service") \
  X(scLineOutOfService, 13539, "Line: out of service") \
  X(scLineMaintenance, 13540, "Line: under maintenance") \
  X(scLineOpened, 13541, "Line: opened") \
  X(scLineClosed, 13542, "Line: closed") \
  X(scLineNumCallsChanged, 13543, "Line: number of calls changed") \
  X(scLineTerminalChanged, 13544, "Line: terminal settings changed") \
  X(scLineRoamModeChanged, 13545, "Line: roaming mode changed") \
  X(scLineBatteryChanged, 13546, "Line: battery level changed") \
  X(scLineSignalChanged, 13547, "Line: signal level changed") \
  X(scLineDeviceSpecific, 13548, "Line: device specific") \
  X(scLineReinitialized, 13549, "Line: reinitialized") \
  X(scLineDeviceRemoved, 13550, "Line: device removed") \
  X(scLineCapsChanged, 13551, "Line: capabilities changed") \
  X(scLineConfigChanged, 13552, "Line: configuration changed") \
  X(scLineTranslateChanged, 13553, "Line: translation changed") \
  X(scLineLocked, 13554, "Line: locked") \
  X(scLineUnlocked, 13555, "Line: unlocked") \
  X(scLineLampChanged, 13556, "Line: lamp changed") \
  X(scLineDisplayChanged, 13557, "Line: display changed") \
  X(scTelephonyRequestQueued, 13565, "Telephony: request queued") \
  X(scCallAnswered, 13597, "Call: answered") \
  X(scCallHeld, 13598, "Call: held") \
  X(scCallTransferred, 13599, "Call: transferred") \
  X(scCallConferenced, 13600, "Call: conferenced") \
  X(scCallParked, 13601, "Call: parked") \
  X(scCallProgressIdle, 13650, "Call progress: idle") \
  X(scCallProgressOffering, 13651, "Call progress: offering") \
  X(scCallProgressAccepted, 13652, "Call progress: accepted") \
  X(scCallProgressDialTone, 13653, "Call progress: dial tone") \
  X(scCallProgressDialing, 13654, "Call progress: dialing") \
  X(scCallProgressRingback, 13655, "Call progress: ringback") \
  X(scCallProgressBusy, 13656, "Call progress: busy") \
  X(scCallProgressSpecialInfo, 13657, "Call progress: special information tone") \
  X(scCallProgressConnected, 13658, "Call progress: connected") \
  X(scCallProgressProceeding, 13659, "Call progress: proceeding") \
  X(scCallProgressOnHold, 13660, "Call progress: on hold") \
  X(scCallProgressConferenced, 13661, "Call progress: conferenced") \
  X(scCallProgressOnHoldPendingConference, 13662, "Call progress: on hold pending conference") \
  X(scCallProgressOnHoldPendingTransfer, 13663, "Call progress: on hold pending transfer") \
  X(scCallProgressDisconnected, 13664, "Call progress: disconnected") \
  X(scCallProgressUnknown, 13665, "Call progress: unknown") \
  X(scCallProgressAnsweredByRemote, 13666, "Call progress: answered by remote") \
  X(scCallProgressAnsweredByMachine, 13667, "Call progress: answered by machine") \
  X(scCallProgressVoiceDetected, 13668, "Call progress: voice detected") \
  X(scCallProgressFaxToneDetected, 13669, "Call progress: fax tone detected") \
  X(scCallProgressDataToneDetected, 13670, "Call progress: data tone detected") \
  /* Telephony. */ \
  X(ecTapiAllocated, -13801, "Line or phone already allocated") \
  X(ecTapiBadDeviceID, -13802, "Bad device ID") \
  X(ecTapiBearerModeUnavail, -13803, "Bearer mode unavailable") \
  X(ecTapiCallUnavail, -13805, "Call unavailable") \
  X(ecTapiCompletionOverrun, -13806, "Completion overrun") \
  X(ecTapiConferenceFull, -13807, "Conference is full") \
  X(ecTapiDialBilling, -13808, "Dialing stopped at billing tone") \
  X(ecTapiDialDialtone, -13809, "Dialing stopped at dial tone") \
  X(ecTapiDialPrompt, -13810, "Dialing stopped at prompt") \
  X(ecTapiDialQuiet, -13811, "Dialing stopped waiting for quiet") \
  X(ecTapiIncompatibleApiVersion, -13812, "Incompatible API version") \
  X(ecTapiIncompatibleExtVersion, -13813, "Incompatible extension version") \
  X(ecTapiIniFileCorrupt, -13814, "Telephony settings file is corrupt") \
  X(ecTapiInUse, -13815, "Device in use") \
  X(ecTapiInvalAddress, -13816, "Invalid address") \
  X(ecTapiInvalAddressID, -13817, "Invalid address ID") \
  X(ecTapiInvalAddressMode, -13818, "Invalid address mode") \
  X(ecTapiInvalAddressState, -13819, "Invalid address state") \
  X(ecTapiInvalAppHandle, -13820, "Invalid application handle") \
  X(ecTapiInvalAppName, -13821, "Invalid application name") \
  X(ecTapiInvalBearerMode, -13822, "Invalid bearer mode") \
  X(ecTapiInvalCallComplMode, -13823, "Invalid call completion mode") \
  X(ecTapiInvalCallHandle, -13824, "Invalid call handle") \
  X(ecTapiInvalCallParams, -13825, "Invalid call parameters") \
  X(ecTapiInvalCallPrivilege, -13826, "Invalid call privilege") \
  X(ecTapiInvalCallSelect, -13827, "Invalid call select") \
  X(ecTapiInvalCallState, -13828, "Invalid call state") \
  X(ecTapiInvalCallStatelist, -13829, "Invalid call state list") \
  X(ecTapiInvalCard, -13830, "Invalid calling card") \
  X(ecTapiInvalCompletionID, -13831, "Invalid completion ID") \
  X(ecTapiInvalConfCallHandle, -13832, "Invalid conference call handle") \
  X(ecTapiInvalConsultCallHandle, -13833, "Invalid consultation call handle") \
  X(ecTapiInvalCountryCode, -13834, "Invalid country code") \
  X(ecTapiInvalDeviceClass, -13835, "Invalid device class") \
  X(ecTapiInvalDeviceHandle, -13836, "Invalid device handle") \
  X(ecTapiInvalDialParams, -13837, "Invalid dial parameters") \
  X(ecTapiInvalDigitList, -13838, "Invalid digit list") \
  X(ecTapiInvalDigitMode, -13839, "Invalid digit mode") \
  X(ecTapiInvalDigits, -13840, "Invalid digits") \
  X(ecTapiInvalExtVersion, -13841, "Invalid extension version") \
  X(ecTapiInvalGroupID, -13842, "Invalid group ID") \
  X(ecTapiInvalLineHandle, -13843, "Invalid line handle") \
  X(ecTapiInvalLineState, -13844, "Invalid line state") \
  X(ecTapiInvalLocation, -13845, "Invalid location") \
  X(ecTapiInvalMediaList, -13846, "Invalid media list") \
  X(ecTapiInvalMediaMode, -13847, "Invalid media mode") \
  X(ecTapiInvalMessageID, -13848, "Invalid message ID") \
  X(ecTapiInvalParam, -13850, "Invalid parameter") \
  X(ecTapiInvalParkID, -13851, "Invalid park ID") \
  X(ecTapiInvalParkMode, -13852, "Invalid park mode") \
  X(ecTapiInvalPointer, -13853, "Invalid pointer") \
  X(ecTapiInvalPrivSelect, -13854, "Invalid privilege select") \
  X(ecTapiInvalRate, -13855, "Invalid rate") \
  X(ecTapiInvalRequestMode, -13856, "Invalid request mode") \
  X(ecTapiInvalTerminalID, -13857, "Invalid terminal ID") \
  X(ecTapiInvalTerminalMode, -13858, "Invalid terminal mode") \
  X(ecTapiInvalTimeout, -13859, "Invalid time-out") \
  X(ecTapiInvalTone, -13860, "Invalid tone") \
  X(ecTapiInvalToneList, -13861, "Invalid tone list") \
  X(ecTapiInvalToneMode, -13862, "Invalid tone mode") \
  X(ecTapiInvalTransferMode, -13863, "Invalid transfer mode") \
  X(ecTapiLineMapperFailed, -13864, "Line mapper failed") \
  X(ecTapiNoConference, -13865, "No conference") \
  X(ecTapiNoDevice, -13866, "No device") \
  X(ecTapiNoDriver, -13867, "No driver") \
  X(ecTapiNoMem, -13868, "No memory") \
  X(ecTapiNoRequest, -13869, "No request") \
  X(ecTapiNotOwner, -13870, "Not owner") \
  X(ecTapiNotRegistered, -13871, "Not registered") \
  X(ecTapiOperationFailed, -13872, "Operation failed") \
  X(ecTapiOperationUnavail, -13873, "Operation unavailable") \
  X(ecTapiRateUnavail, -13874, "Rate unavailable") \
  X(ecTapiResourceUnavail, -13875, "Resource unavailable") \
  X(ecTapiRequestOverrun, -13876, "Request overrun") \
  X(ecTapiStructureTooSmall, -13877, "Structure too small") \
  X(ecTapiTargetNotFound, -13878, "Target not found") \
  X(ecTapiTargetSelf, -13879, "Target is self") \
  X(ecTapiUninitialized, -13880, "Telephony not initialized") \
  X(ecTapiUserUserInfoTooBig, -13881, "User-to-user information too big") \
  X(ecTapiReinit, -13882, "Telephony is reinitializing") \
  X(ecTapiAddressBlocked, -13883, "Address blocked") \
  X(ecTapiBillingRejected, -13884, "Billing rejected") \
  X(ecTapiInvalFeature, -13885, "Invalid feature") \
  X(ecTapiNoMultipleInstance, -13886, "Multiple instances not allowed") \
  X(ecTapiBusy, -13928, "Telephony device busy") \
  X(ecTapiNotSet, -13929, "Telephony parameter not set") \
  X(ecTapiNoSelect, -13930, "No telephony device selected") \
  X(ecTapiLoadFail, -13931, "Telephony library load failed") \
  X(ecTapiGetAddrFail, -13932, "Telephony entry point not found") \
  X(scTelephonyDeviceSelected, 13933, "Telephony device selected") \
  X(ecTapiCallNotConnected, -13934, "Telephony call not connected") \
  X(ecTapiVoiceNotSupported, -13935, "Voice not supported") \
  X(ecTapiWaveFail, -13936, "Wave device error") \
  X(ecTapiWaveFileNotFound, -13937, "Wave file not found") \
  X(ecTapiWaveFormatUnsupported, -13938, "Wave file format not supported") \
  X(ecTapiWaveBusy, -13939, "Wave device busy") \
  X(ecTapiRecordFailed, -13940, "Wave recording failed") \
  X(ecTapiToneDetectUnsupported, -13941, "Tone detection not supported") \
  X(ecTapiTranslateFail, -13942, "Address translation failed") \
  X(ecTapiConfigDialogFailed, -13943, "Telephony configuration dialog failed") \
  X(ecTapiDeviceNotOpen, -13944, "Telephony device is not open") \
  X(ecTapiTimeout, -13945, "Telephony operation timed out") \
  X(ecTapiNoCallerId, -13950, "Caller ID not available") \
  X(ecTapiToneDetectFailed, -13951, "Tone detection failed") \
  X(ecTapiToneGenerateFailed, -13952, "Tone generation failed") \
  X(ecTapiDigitTimeout, -13953, "Digit collection timed out") \
  X(ecTapiDigitBufferFull, -13954, "Digit buffer full") \
  X(ecTapiMediaModeUnsupported, -13955, "Media mode not supported") \
  X(ecTapiMonitorFailed, -13956, "Call monitoring failed") \
  X(ecTapiParkFailed, -13957, "Call park failed") \
  X(ecTapiTransferFailed, -13958, "Call transfer failed") \
  X(ecTapiConferenceFailed, -13959, "Conference setup failed") \
  X(ecRasLoadFail, -13980, "Remote access library load failed") \
  /* Dispatch log: record types, Telnet options, sub-types, modem lines, protocol states. */ \
  X(scLogDataRead, 15001, "Log: data read") \
  X(scLogDataWritten, 15002, "Log: data written") \
  X(scLogDataTrigger, 15003, "Log: data trigger") \
  X(scLogTimerTrigger, 15004, "Log: timer trigger") \
  X(scLogStatusTrigger, 15005, "Log: status trigger") \
  X(scLogAvailableTrigger, 15006, "Log: available trigger") \
  X(scLogModemStatus, 15007, "Log: modem status") \
  X(scLogLineStatus, 15008, "Log: line status") \
  X(scLogOutBufferFree, 15009, "Log: output buffer free") \
  X(scLogOutBufferUsed, 15010, "Log: output buffer used") \
  X(scLogOutputSent, 15011, "Log: output sent") \
  X(scLogLineError, 15012, "Log: line error") \
  X(scLogDispatchStarted, 15013, "Log: dispatch started") \
  X(scLogDispatchFinished, 15014, "Log: dispatch finished") \
  X(scLogPortOpened, 15015, "Log: port opened") \
  X(scLogPortClosed, 15016, "Log: port closed") \
  X(scLogBuffersFlushed, 15017, "Log: buffers flushed") \
  X(scLogTriggerAdded, 15018, "Log: trigger added") \
  X(scLogTriggerRemoved, 15019, "Log: trigger removed") \
  X(scLogUserRecord, 15020, "Log: user record") \
  X(scLogSocketEvent, 15021, "Log: socket event") \
  X(scTelnetOptionBase, 15100, "") \
  X(scTelnetOption0, 15101, "Telnet option 0: Binary transmission") \
  X(scTelnetOption1, 15102, "Telnet option 1: Echo") \
  X(scTelnetOption2, 15103, "Telnet option 2: Reconnection") \
  X(scTelnetOption3, 15104, "Telnet option 3: Suppress go ahead") \
  X(scTelnetOption4, 15105, "Telnet option 4: Message size") \
  X(scTelnetOption5, 15106, "Telnet option 5: Status") \
  X(scTelnetOption6, 15107, "Telnet option 6: Timing mark") \
  X(scTelnetOption7, 15108, "Telnet option 7: Remote controlled transmission and echo") \
  X(scTelnetOption8, 15109, "Telnet option 8: Output line width") \
  X(scTelnetOption9, 15110, "Telnet option 9: Output page size") \
  X(scTelnetOption10, 15111, "Telnet option 10: Output CR disposition") \
  X(scTelnetOption11, 15112, "Telnet option 11: Output horizontal tab stops") \
  X(scTelnetOption12, 15113, "Telnet option 12: Output horizontal tab disposition") \
  X(scTelnetOption13, 15114, "Telnet option 13: Output formfeed disposition") \
  X(scTelnetOption14, 15115, "Telnet option 14: Output vertical tab stops") \
  X(scTelnetOption15, 15116, "Telnet option 15: Output vertical tab disposition") \
  X(scTelnetOption16, 15117, "Telnet option 16: Output linefeed disposition") \
  X(scTelnetOption17, 15118, "Telnet option 17: Extended ASCII") \
  X(scTelnetOption18, 15119, "Telnet option 18: Logout") \
  X(scTelnetOption19, 15120, "Telnet option 19: Byte macro") \
  X(scTelnetOption20, 15121, "Telnet option 20: Data entry terminal") \
  X(scTelnetOption21, 15122, "Telnet option 21: SUPDUP") \
  X(scTelnetOption22, 15123, "Telnet option 22: SUPDUP output") \
  X(scTelnetOption23, 15124, "Telnet option 23: Send location") \
  X(scTelnetOption24, 15125, "Telnet option 24: Terminal type") \
  X(scTelnetOption25, 15126, "Telnet option 25: End of record") \
  X(scTelnetOption26, 15127, "Telnet option 26: TACACS user identification") \
  X(scTelnetOption27, 15128, "Telnet option 27: Output marking") \
  X(scTelnetOption28, 15129, "Telnet option 28: Terminal location number") \
  X(scTelnetOption29, 15130, "Telnet option 29: Telnet 3270 regime") \
  X(scTelnetOption30, 15131, "Telnet option 30: X.3 PAD") \
  X(scTelnetOption31, 15132, "Telnet option 31: Window size") \
  X(scTelnetOption32, 15133, "Telnet option 32: Terminal speed") \
  X(scTelnetOption33, 15134, "Telnet option 33: Remote flow control") \
  X(scTelnetOption34, 15135, "Telnet option 34: Linemode") \
  X(scTelnetOption35, 15136, "Telnet option 35: X display location") \
  X(scTelnetOption36, 15137, "Telnet option 36: Environment") \
  X(scTelnetOption37, 15138, "Telnet option 37: Authentication") \
  X(scTelnetOption38, 15139, "Telnet option 38: Encryption") \
  X(scTelnetOption39, 15140, "Telnet option 39: New environment") \
  X(scTelnetOption40, 15141, "Telnet option 40") \
  X(scTelnetOption41, 15142, "Telnet option 41") \
  X(scTelnetOption42, 15143, "Telnet option 42") \
  X(scTelnetOption43, 15144, "Telnet option 43") \
  X(scTelnetOption44, 15145, "Telnet option 44") \
  X(scTelnetOption45, 15146, "Telnet option 45") \
  X(scTelnetOption46, 15147, "Telnet option 46") \
  X(scTelnetOption47, 15148, "Telnet option 47") \
  X(scTelnetOption48, 15149, "Telnet option 48") \
  X(scTelnetOption49, 15150, "Telnet option 49") \
  X(scTelnetOption50, 15151, "Telnet option 50") \
  X(scTelnetOption51, 15152, "Telnet option 51") \
  X(scTelnetOption52, 15153, "Telnet option 52") \
  X(scTelnetOption53, 15154, "Telnet option 53") \
  X(scTelnetOption54, 15155, "Telnet option 54") \
  X(scTelnetOption55, 15156, "Telnet option 55") \
  X(scTelnetOption56, 15157, "Telnet option 56") \
  X(scTelnetOption57, 15158, "Telnet option 57") \
  X(scTelnetOption58, 15159, "Telnet option 58") \
  X(scTelnetOption59, 15160, "Telnet option 59") \
  X(scTelnetOption60, 15161, "Telnet option 60") \
  X(scTelnetOption61, 15162, "Telnet option 61") \
  X(scTelnetOption62, 15163, "Telnet option 62") \
  X(scTelnetOption63, 15164, "Telnet option 63") \
  X(scTelnetOption64, 15165, "Telnet option 64") \
  X(scTelnetOption65, 15166, "Telnet option 65") \
  X(scTelnetOption66, 15167, "Telnet option 66") \
  X(scTelnetOption67, 15168, "Telnet option 67") \
  X(scTelnetOption68, 15169, "Telnet option 68") \
  X(scTelnetOption69, 15170, "Telnet option 69") \
  X(scTelnetOption70, 15171, "Telnet option 70") \
  X(scTelnetOption71, 15172, "Telnet option 71") \
  X(scTelnetOption72, 15173, "Telnet option 72") \
  X(scTelnetOption73, 15174, "Telnet option 73") \
  X(scTelnetOption74, 15175, "Telnet option 74") \
  X(scTelnetOption75, 15176, "Telnet option 75") \
  X(scTelnetOption76, 15177, "Telnet option 76") \
  X(scTelnetOption77, 15178, "Telnet option 77") \
  X(scTelnetOption78, 15179, "Telnet option 78") \
  X(scTelnetOption79, 15180, "Telnet option 79") \
  X(scTelnetOption80, 15181, "Telnet option 80") \
  X(scTelnetOption81, 15182, "Telnet option 81") \
  X(scTelnetOption82, 15183, "Telnet option 82") \
  X(scTelnetOption83, 15184, "Telnet option 83") \
  X(scTelnetOption84, 15185, "Telnet option 84") \
  X(scTelnetOption85, 15186, "Telnet option 85") \
  X(scTelnetOption86, 15187, "Telnet option 86") \
  X(scTelnetOption87, 15188, "Telnet option 87") \
  X(scTelnetOption88, 15189, "Telnet option 88") \
  X(scTelnetOption89, 15190, "Telnet option 89") \
  X(scTelnetOption90, 15191, "Telnet option 90") \
  X(scTelnetOption91, 15192, "Telnet option 91") \
  X(scTelnetOption92, 15193, "Telnet option 92") \
  X(scTelnetOption93, 15194, "Telnet option 93") \
  X(scTelnetOption94, 15195, "Telnet option 94") \
  X(scTelnetOption95, 15196, "Telnet option 95") \
  X(scTelnetOption96, 15197, "Telnet option 96") \
  X(scTelnetOption97, 15198, "Telnet option 97") \
  X(scTelnetOption98, 15199, "Telnet option 98") \
  X(scTelnetOption99, 15200, "Telnet option 99") \
  X(scTelnetOption100, 15201, "Telnet option 100") \
  X(scTelnetOption101, 15202, "Telnet option 101") \
  X(scTelnetOption102, 15203, "Telnet option 102") \
  X(scTelnetOption103, 15204, "Telnet option 103") \
  X(scTelnetOption104, 15205, "Telnet option 104") \
  X(scTelnetOption105, 15206, "Telnet option 105") \
  X(scTelnetOption106, 15207, "Telnet option 106") \
  X(scTelnetOption107, 15208, "Telnet option 107") \
  X(scTelnetOption108, 15209, "Telnet option 108") \
  X(scTelnetOption109, 15210, "Telnet option 109") \
  X(scTelnetOption110, 15211, "Telnet option 110") \
  X(scTelnetOption111, 15212, "Telnet option 111") \
  X(scTelnetOption112, 15213, "Telnet option 112") \
  X(scTelnetOption113, 15214, "Telnet option 113") \
  X(scTelnetOption114, 15215, "Telnet option 114") \
  X(scTelnetOption115, 15216, "Telnet option 115") \
  X(scTelnetOption116, 15217, "Telnet option 116") \
  X(scTelnetOption117, 15218, "Telnet option 117") \
  X(scTelnetOption118, 15219, "Telnet option 118") \
  X(scTelnetOption119, 15220, "Telnet option 119") \
  X(scTelnetOption120, 15221, "Telnet option 120") \
  X(scTelnetOption121, 15222, "Telnet option 121") \
  X(scTelnetOption122, 15223, "Telnet option 122") \
  X(scTelnetOption123, 15224, "Telnet option 123") \
  X(scTelnetOption124, 15225, "Telnet option 124") \
  X(scTelnetOption125, 15226, "Telnet option 125") \
  X(scTelnetOption126, 15227, "Telnet option 126") \
  X(scTelnetOption127, 15228, "Telnet option 127") \
  X(scTelnetOption128, 15229, "Telnet option 128") \
  X(scTelnetOption129, 15230, "Telnet option 129") \
  X(scTelnetOption130, 15231, "Telnet option 130") \
  X(scTelnetOption131, 15232, "Telnet option 131") \
  X(scTelnetOption132, 15233, "Telnet option 132") \
  X(scTelnetOption133, 15234, "Telnet option 133") \
  X(scTelnetOption134, 15235, "Telnet option 134") \
  X(scTelnetOption135, 15236, "Telnet option 135") \
  X(scTelnetOption136, 15237, "Telnet option 136") \
  X(scTelnetOption137, 15238, "Telnet option 137") \
  X(scTelnetOption138, 15239, "Telnet option 138") \
  X(scTelnetOption139, 15240, "Telnet option 139") \
  X(scTelnetOption140, 15241, "Telnet option 140") \
  X(scTelnetOption141, 15242, "Telnet option 141") \
  X(scTelnetOption142, 15243, "Telnet option 142") \
  X(scTelnetOption143, 15244, "Telnet option 143") \
  X(scTelnetOption144, 15245, "Telnet option 144") \
  X(scTelnetOption145, 15246, "Telnet option 145") \
  X(scTelnetOption146, 15247, "Telnet option 146") \
  X(scTelnetOption147, 15248, "Telnet option 147") \
  X(scTelnetOption148, 15249, "Telnet option 148") \
  X(scTelnetOption149, 15250, "Telnet option 149") \
  X(scTelnetOption150, 15251, "Telnet option 150") \
  X(scTelnetOption151, 15252, "Telnet option 151") \
  X(scTelnetOption152, 15253, "Telnet option 152") \
  X(scTelnetOption153, 15254, "Telnet option 153") \
  X(scTelnetOption154, 15255, "Telnet option 154") \
  X(scTelnetOption155, 15256, "Telnet option 155") \
  X(scTelnetOption156, 15257, "Telnet option 156") \
  X(scTelnetOption157, 15258, "Telnet option 157") \
  X(scTelnetOption158, 15259, "Telnet option 158") \
  X(scTelnetOption159, 15260, "Telnet option 159") \
  X(scTelnetOption160, 15261, "Telnet option 160") \
  X(scTelnetOption161, 15262, "Telnet option 161") \
  X(scTelnetOption162, 15263, "Telnet option 162") \
  X(scTelnetOption163, 15264, "Telnet option 163") \
  X(scTelnetOption164, 15265, "Telnet option 164") \
  X(scTelnetOption165, 15266, "Telnet option 165") \
  X(scTelnetOption166, 15267, "Telnet option 166") \
  X(scTelnetOption167, 15268, "Telnet option 167") \
  X(scTelnetOption168, 15269, "Telnet option 168") \
  X(scTelnetOption169, 15270, "Telnet option 169") \
  X(scTelnetOption170, 15271, "Telnet option 170") \
  X(scTelnetOption171, 15272, "Telnet option 171") \
  X(scTelnetOption172, 15273, "Telnet option 172") \
  X(scTelnetOption173, 15274, "Telnet option 173") \
  X(scTelnetOption174, 15275, "Telnet option 174") \
  X(scTelnetOption175, 15276, "Telnet option 175") \
  X(scTelnetOption176, 15277, "Telnet option 176") \
  X(scTelnetOption177, 15278, "Telnet option 177") \
  X(scTelnetOption178, 15279, "Telnet option 178") \
  X(scTelnetOption179, 15280, "Telnet option 179") \
  X(scTelnetOption180, 15281, "Telnet option 180") \
  X(scTelnetOption181, 15282, "Telnet option 181") \
  X(scTelnetOption182, 15283, "Telnet option 182") \
  X(scTelnetOption183, 15284, "Telnet option 183") \
  X(scTelnetOption184, 15285, "Telnet option 184") \
  X(scTelnetOption185, 15286, "Telnet option 185") \
  X(scTelnetOption186, 15287, "Telnet option 186") \
  X(scTelnetOption187, 15288, "Telnet option 187") \
  X(scTelnetOption188, 15289, "Telnet option 188") \
  X(scTelnetOption189, 15290, "Telnet option 189") \
  X(scTelnetOption190, 15291, "Telnet option 190") \
  X(scTelnetOption191, 15292, "Telnet option 191") \
  X(scTelnetOption192, 15293, "Telnet option 192") \
  X(scTelnetOption193, 15294, "Telnet option 193") \
  X(scTelnetOption194, 15295, "Telnet option 194") \
  X(scTelnetOption195, 15296, "Telnet option 195") \
  X(scTelnetOption196, 15297, "Telnet option 196") \
  X(scTelnetOption197, 15298, "Telnet option 197") \
  X(scTelnetOption198, 15299, "Telnet option 198") \
  X(scTelnetOption199, 15300, "Telnet option 199") \
  X(scTelnetOption200, 15301, "Telnet option 200") \
  X(scTelnetOption201, 15302, "Telnet option 201") \
  X(scTelnetOption202, 15303, "Telnet option 202") \
  X(scTelnetOption203, 15304, "Telnet option 203") \
  X(scTelnetOption204, 15305, "Telnet option 204") \
  X(scTelnetOption205, 15306, "Telnet option 205") \
  X(scTelnetOption206, 15307, "Telnet option 206") \
  X(scTelnetOption207, 15308, "Telnet option 207") \
  X(scTelnetOption208, 15309, "Telnet option 208") \
  X(scTelnetOption209, 15310, "Telnet option 209") \
  X(scTelnetOption210, 15311, "Telnet option 210") \
  X(scTelnetOption211, 15312, "Telnet option 211") \
  X(scTelnetOption212, 15313, "Telnet option 212") \
  X(scTelnetOption213, 15314, "Telnet option 213") \
  X(scTelnetOption214, 15315, "Telnet option 214") \
  X(scTelnetOption215, 15316, "Telnet option 215") \
  X(scTelnetOption216, 15317, "Telnet option 216") \
  X(scTelnetOption217, 15318, "Telnet option 217") \
  X(scTelnetOption218, 15319, "Telnet option 218") \
  X(scTelnetOption219, 15320, "Telnet option 219") \
  X(scTelnetOption220, 15321, "Telnet option 220") \
  X(scTelnetOption221, 15322, "Telnet option 221") \
  X(scTelnetOption222, 15323, "Telnet option 222") \
  X(scTelnetOption223, 15324, "Telnet option 223") \
  X(scTelnetOption224, 15325, "Telnet option 224") \
  X(scTelnetOption225, 15326, "Telnet option 225") \
  X(scTelnetOption226, 15327, "Telnet option 226") \
  X(scTelnetOption227, 15328, "Telnet option 227") \
  X(scTelnetOption228, 15329, "Telnet option 228") \
  X(scTelnetOption229, 15330, "Telnet option 229") \
  X(scTelnetOption230, 15331, "Telnet option 230") \
  X(scTelnetOption231, 15332, "Telnet option 231") \
  X(scTelnetOption232, 15333, "Telnet option 232") \
  X(scTelnetOption233, 15334, "Telnet option 233") \
  X(scTelnetOption234, 15335, "Telnet option 234") \
  X(scTelnetOption235, 15336, "Telnet option 235") \
  X(scTelnetOption236, 15337, "Telnet option 236") \
  X(scTelnetOption237, 15338, "Telnet option 237") \
  X(scTelnetOption238, 15339, "Telnet option 238") \
  X(scTelnetOption239, 15340, "Telnet option 239") \
  X(scTelnetOption240, 15341, "Telnet option 240") \
  X(scTelnetOption241, 15342, "Telnet option 241") \
  X(scTelnetOption242, 15343, "Telnet option 242") \
  X(scTelnetOption243, 15344, "Telnet option 243") \
  X(scTelnetOption244, 15345, "Telnet option 244") \
  X(scTelnetOption245, 15346, "Telnet option 245") \
  X(scTelnetOption246, 15347, "Telnet option 246") \
  X(scTelnetOption247, 15348, "Telnet option 247") \
  X(scTelnetOption248, 15349, "Telnet option 248") \
  X(scTelnetOption249, 15350, "Telnet option 249") \
  X(scTelnetOption250, 15351, "Telnet option 250") \
  X(scTelnetOption251, 15352, "Telnet option 251") \
  X(scTelnetOption252, 15353, "Telnet option 252") \
  X(scTelnetOption253, 15354, "Telnet option 253") \
  X(scTelnetOption254, 15355, "Telnet option 254") \
  X(scTelnetOption255, 15356, "Telnet option 255: Extended options list") \
  X(scLogSent, 15501, "Log sub-type: sent") \
  X(scLogReceived, 15502, "Log sub-type: received") \
  X(scModemLineCtsChanged, 15601, "Modem line: CTS changed") \
  X(scModemLineDsrChanged, 15602, "Modem line: DSR changed") \
  X(scModemLineRiTrailingEdge, 15603, "Modem line: RI trailing edge") \
  X(scModemLineDcdChanged, 15604, "Modem line: DCD changed") \
  X(scModemLineCts, 15605, "Modem line: CTS") \
  X(scModemLineDsr, 15606, "Modem line: DSR") \
  X(scModemLineRi, 15607, "Modem line: RI") \
  X(scModemLineDcd, 15608, "Modem line: DCD") \
  X(scProtocolStateIdle, 15700, "Protocol state: idle") \
  X(scProtocolStateConnecting, 15701, "Protocol state: connecting") \
  X(scProtocolStateConnected, 15702, "Protocol state: connected") \
  X(scProtocolStateDisconnecting, 15703, "Protocol state: disconnecting") \
  X(scProtocolStateDisconnected, 15704, "Protocol state: disconnected") \
  X(scProtocolStateListening, 15705, "Protocol state: listening") \
  X(scProtocolStateAccepting, 15706, "Protocol state: accepting") \
  X(scProtocolStateResolvingHost, 15707, "Protocol state: resolving host") \
  X(scProtocolStateHostResolved, 15708, "Protocol state: host resolved") \
  X(scProtocolStateSending, 15709, "Protocol state: sending") \
  X(scProtocolStateReceiving, 15710, "Protocol state: receiving") \
  X(scProtocolStateIacReceived, 15711, "Protocol state: IAC received") \
  X(scProtocolStateWillReceived, 15712, "Protocol state: WILL received") \
  X(scProtocolStateWontReceived, 15713, "Protocol state: WONT received") \
  X(scProtocolStateDoReceived, 15714, "Protocol state: DO received") \
  X(scProtocolStateDontReceived, 15715, "Protocol state: DONT received") \
  X(scProtocolStateSbReceived, 15716, "Protocol state: SB received") \
  X(scProtocolStateSeReceived, 15717, "Protocol state: SE received") \
  X(scProtocolStateSubnegotiationData, 15718, "Protocol state: sub-negotiation data") \
  X(scProtocolStateCommandReceived, 15719, "Protocol state: command received") \
  X(scProtocolStateWillSent, 15720, "Protocol state: WILL sent") \
  X(scProtocolStateWontSent, 15721, "Protocol state: WONT sent") \
  X(scProtocolStateDoSent, 15722, "Protocol state: DO sent") \
  X(scProtocolStateDontSent, 15723, "Protocol state: DONT sent") \
  X(scProtocolStateSbSent, 15724, "Protocol state: SB sent") \
  X(scProtocolStateSeSent, 15725, "Protocol state: SE sent") \
  X(scProtocolStateOptionEnabled, 15726, "Protocol state: option enabled") \
  X(scProtocolStateOptionDisabled, 15727, "Protocol state: option disabled") \
  X(scProtocolStateOptionRefused, 15728, "Protocol state: option refused") \
  X(scProtocolStateTermTypeRequested, 15729, "Protocol state: terminal type requested") \
  X(scProtocolStateTermTypeSent, 15730, "Protocol state: terminal type sent") \
  X(scProtocolStateWindowSizeSent, 15731, "Protocol state: window size sent") \
  X(scProtocolStateTermSpeedSent, 15732, "Protocol state: terminal speed sent") \
  X(scProtocolStateEnvironmentSent, 15733, "Protocol state: environment sent") \
  X(scProtocolStateEchoOn, 15734, "Protocol state: echo on") \
  X(scProtocolStateEchoOff, 15735, "Protocol state: echo off") \
  X(scProtocolStateBinaryOn, 15736, "Protocol state: binary on") \
  X(scProtocolStateBinaryOff, 15737, "Protocol state: binary off") \
  X(scProtocolStateGoAheadSuppressed, 15738, "Protocol state: go ahead suppressed") \
  X(scProtocolStateGoAhead, 15739, "Protocol state: go ahead") \
  X(scProtocolStateBreakReceived, 15740, "Protocol state: break received") \
  X(scProtocolStateInterruptReceived, 15741, "Protocol state: interrupt received") \
  X(scProtocolStateAbortOutputReceived, 15742, "Protocol state: abort output received")

namespace ports {

#define PORTS_LINK_CODE_CONSTANT(Name, Number, ...) constexpr int32_t Name = Number;
PORTS_LINK_CODES(PORTS_LINK_CODE_CONSTANT, PORTS_LINK_CODE_CONSTANT)
#undef PORTS_LINK_CODE_CONSTANT

}  // namespace ports
