#pragma once
// The port engine's exception tree and the rule that turns a negative result
// code into an exception.
#include <cstdint>
#include <string>

#include "platform/base/exception.h"
#include "ports/link_codes.h"

namespace plat {
class Component;
}

namespace ports {

class ELinkException : public plat::Exception {
 public:
  // From a code: ErrorCode = code, message = the table's text for it.
  explicit ELinkException(int32_t code);
  // With a text: ErrorCode = 0.
  explicit ELinkException(const std::string& text);

  static ELinkException CreateFromCode(int32_t code) { return ELinkException(code); }
  static ELinkException CreateWithText(const std::string& text) { return ELinkException(text); }

  int32_t ErrorCode() const noexcept { return error_code_; }
  virtual const char* ClassName() const { return "ELinkException"; }

 private:
  int32_t error_code_;
};

#define PORTS_LINK_EXCEPTION(Name, Base)                                                  \
  class Name : public Base {                                                              \
   public:                                                                                \
    using Base::Base;                                                                     \
    static Name CreateFromCode(int32_t code) { return Name(code); }                       \
    static Name CreateWithText(const std::string& text) { return Name(text); }            \
    const char* ClassName() const override { return #Name; }                              \
  };

// Branches.
PORTS_LINK_EXCEPTION(EGeneral, ELinkException)
PORTS_LINK_EXCEPTION(EOpenComm, ELinkException)
PORTS_LINK_EXCEPTION(ESerialIO, ELinkException)
PORTS_LINK_EXCEPTION(EModem, ELinkException)
PORTS_LINK_EXCEPTION(ETrigger, ELinkException)
PORTS_LINK_EXCEPTION(EPacket, ELinkException)
// Raised itself for ecTimeout, ecTooManyErrors and ecSequenceError.
PORTS_LINK_EXCEPTION(EProtocol, ELinkException)
PORTS_LINK_EXCEPTION(EINI, ELinkException)
PORTS_LINK_EXCEPTION(EFax, ELinkException)
PORTS_LINK_EXCEPTION(ETapi, ELinkException)
PORTS_LINK_EXCEPTION(ERas, ELinkException)

// Leaves: X(class, branch, code). EInternal also stands for ecIniInternal,
// ecDatabaseInternal and ecIndexInternal; EOutputBufferTooSmall is raised for
// ecBufferTooSmall.
#define PORTS_LINK_LEAVES(X)                                  \
  X(EBadArgument, EGeneral, ecBadArgument)                    \
  X(EGotQuitMsg, EGeneral, ecGotQuitMsg)                      \
  X(EBufferTooBig, EGeneral, ecBufferTooBig)                  \
  X(EPortNotAssigned, EGeneral, ecPortNotAssigned)            \
  X(EInternal, EGeneral, ecInternal)                          \
  X(EModemNotAssigned, EGeneral, ecModemNotAssigned)          \
  X(EPhonebookNotAssigned, EGeneral, ecPhonebookNotAssigned)  \
  X(ECannotUseWithWinSock, EGeneral, ecCannotUseWithWinSock)  \
  X(EBadId, EOpenComm, ecBadId)                               \
  X(EBaudRate, EOpenComm, ecBaudRate)                         \
  X(EByteSize, EOpenComm, ecByteSize)                         \
  X(EDefault, EOpenComm, ecDefault)                           \
  X(EHardware, EOpenComm, ecHardware)                         \
  X(EMemory, EOpenComm, ecMemory)                             \
  X(ECommNotOpen, EOpenComm, ecCommNotOpen)                   \
  X(EAlreadyOpen, EOpenComm, ecAlreadyOpen)                   \
  X(ENoHandles, EOpenComm, ecNoHandles)                       \
  X(ENoTimers, EOpenComm, ecNoTimers)                         \
  X(ENoPortSelected, EOpenComm, ecNoPortSelected)             \
  X(ENotOpenedByTapi, EOpenComm, ecNotOpenedByTapi)           \
  X(ENullApi, ESerialIO, ecNullApi)                           \
  X(ERegisterHandlerFailed, ESerialIO, ecRegisterHandlerFailed)\
  X(EPutBlockFail, ESerialIO, ecPutBlockFail)                 \
  X(EGetBlockFail, ESerialIO, ecGetBlockFail)                 \
  X(EOutputBufferTooSmall, ESerialIO, ecBufferTooSmall)       \
  X(EBufferIsEmpty, ESerialIO, ecBufferIsEmpty)               \
  X(ETracingNotEnabled, ESerialIO, ecTracingNotEnabled)       \
  X(ELoggingNotEnabled, ESerialIO, ecLoggingNotEnabled)       \
  X(EBaseAddressNotSet, ESerialIO, ecBaseAddressNotSet)       \
  X(EModemNotStarted, EModem, ecModemNotStarted)              \
  X(EModemBusy, EModem, ecModemBusy)                          \
  X(EModemNotDialing, EModem, ecModemNotDialing)              \
  X(ENotDialing, EModem, ecNotDialing)                        \
  X(EAlreadyDialing, EModem, ecAlreadyDialing)                \
  X(EModemNotResponding, EModem, ecModemNotResponding)        \
  X(EModemRejectedCommand, EModem, ecModemRejectedCommand)    \
  X(EModemStatusMismatch, EModem, ecModemStatusMismatch)      \
  X(ENoMoreTriggers, ETrigger, ecNoMoreTriggers)              \
  X(ETriggerTooLong, ETrigger, ecTriggerTooLong)              \
  X(EBadTriggerHandle, ETrigger, ecBadTriggerHandle)          \
  X(EKeyTooLong, EINI, ecKeyTooLong)                          \
  X(EDataTooLarge, EINI, ecDataTooLarge)                      \
  X(EIniWrite, EINI, ecIniWrite)                              \
  X(EIniRead, EINI, ecIniRead)                                \
  X(ERecordExists, EINI, ecRecordExists)                      \
  X(ERecordNotFound, EINI, ecRecordNotFound)                  \
  X(EDatabaseFull, EINI, ecDatabaseFull)                      \
  X(EDatabaseEmpty, EINI, ecDatabaseEmpty)                    \
  X(EBadFieldList, EINI, ecBadFieldList)                      \
  X(EBadFieldForIndex, EINI, ecBadFieldForIndex)              \
  X(EFaxBadFormat, EFax, ecFaxBadFormat)                      \
  X(EBadGraphicsFormat, EFax, ecBadGraphicsFormat)            \
  X(EConvertAbort, EFax, ecConvertAbort)                      \
  X(EUnpackAbort, EFax, ecUnpackAbort)                        \
  X(ECantMakeBitmap, EFax, ecCantMakeBitmap)                  \
  X(EInvalidPageNumber, EFax, ecInvalidPageNumber)            \
  X(EFaxBadMachine, EFax, ecFaxBadMachine)                    \
  X(EFaxBadModemResult, EFax, ecFaxBadModemResult)            \
  X(EFaxTrainError, EFax, ecFaxTrainError)                    \
  X(EFaxInitError, EFax, ecFaxInitError)                      \
  X(EFaxBusy, EFax, ecFaxBusy)                                \
  X(EFaxVoiceCall, EFax, ecFaxVoiceCall)                      \
  X(EFaxDataCall, EFax, ecFaxDataCall)                        \
  X(EFaxNoDialTone, EFax, ecFaxNoDialTone)                    \
  X(EFaxNoCarrier, EFax, ecFaxNoCarrier)                      \
  X(EFaxSessionError, EFax, ecFaxSessionError)                \
  X(EFaxPageError, EFax, ecFaxPageError)                      \
  X(ERasLoadFail, ERas, ecRasLoadFail)

// The 92 telephony leaves, in order: X(class, code).
#define PORTS_TAPI_LEAVES(X) \
  X(ETapiAllocated, ecTapiAllocated) \
  X(ETapiBadDeviceID, ecTapiBadDeviceID) \
  X(ETapiBearerModeUnavail, ecTapiBearerModeUnavail) \
  X(ETapiCallUnavail, ecTapiCallUnavail) \
  X(ETapiCompletionOverrun, ecTapiCompletionOverrun) \
  X(ETapiConferenceFull, ecTapiConferenceFull) \
  X(ETapiDialBilling, ecTapiDialBilling) \
  X(ETapiDialDialtone, ecTapiDialDialtone) \
  X(ETapiDialPrompt, ecTapiDialPrompt) \
  X(ETapiDialQuiet, ecTapiDialQuiet) \
  X(ETapiIncompatibleApiVersion, ecTapiIncompatibleApiVersion) \
  X(ETapiIncompatibleExtVersion, ecTapiIncompatibleExtVersion) \
  X(ETapiIniFileCorrupt, ecTapiIniFileCorrupt) \
  X(ETapiInUse, ecTapiInUse) \
  X(ETapiInvalAddress, ecTapiInvalAddress) \
  X(ETapiInvalAddressID, ecTapiInvalAddressID) \
  X(ETapiInvalAddressMode, ecTapiInvalAddressMode) \
  X(ETapiInvalAddressState, ecTapiInvalAddressState) \
  X(ETapiInvalAppHandle, ecTapiInvalAppHandle) \
  X(ETapiInvalAppName, ecTapiInvalAppName) \
  X(ETapiInvalBearerMode, ecTapiInvalBearerMode) \
  X(ETapiInvalCallComplMode, ecTapiInvalCallComplMode) \
  X(ETapiInvalCallHandle, ecTapiInvalCallHandle) \
  X(ETapiInvalCallParams, ecTapiInvalCallParams) \
  X(ETapiInvalCallPrivilege, ecTapiInvalCallPrivilege) \
  X(ETapiInvalCallSelect, ecTapiInvalCallSelect) \
  X(ETapiInvalCallState, ecTapiInvalCallState) \
  X(ETapiInvalCallStatelist, ecTapiInvalCallStatelist) \
  X(ETapiInvalCard, ecTapiInvalCard) \
  X(ETapiInvalCompletionID, ecTapiInvalCompletionID) \
  X(ETapiInvalConfCallHandle, ecTapiInvalConfCallHandle) \
  X(ETapiInvalConsultCallHandle, ecTapiInvalConsultCallHandle) \
  X(ETapiInvalCountryCode, ecTapiInvalCountryCode) \
  X(ETapiInvalDeviceClass, ecTapiInvalDeviceClass) \
  X(ETapiInvalDeviceHandle, ecTapiInvalDeviceHandle) \
  X(ETapiInvalDialParams, ecTapiInvalDialParams) \
  X(ETapiInvalDigitList, ecTapiInvalDigitList) \
  X(ETapiInvalDigitMode, ecTapiInvalDigitMode) \
  X(ETapiInvalDigits, ecTapiInvalDigits) \
  X(ETapiInvalExtVersion, ecTapiInvalExtVersion) \
  X(ETapiInvalGroupID, ecTapiInvalGroupID) \
  X(ETapiInvalLineHandle, ecTapiInvalLineHandle) \
  X(ETapiInvalLineState, ecTapiInvalLineState) \
  X(ETapiInvalLocation, ecTapiInvalLocation) \
  X(ETapiInvalMediaList, ecTapiInvalMediaList) \
  X(ETapiInvalMediaMode, ecTapiInvalMediaMode) \
  X(ETapiInvalMessageID, ecTapiInvalMessageID) \
  X(ETapiInvalParam, ecTapiInvalParam) \
  X(ETapiInvalParkID, ecTapiInvalParkID) \
  X(ETapiInvalParkMode, ecTapiInvalParkMode) \
  X(ETapiInvalPointer, ecTapiInvalPointer) \
  X(ETapiInvalPrivSelect, ecTapiInvalPrivSelect) \
  X(ETapiInvalRate, ecTapiInvalRate) \
  X(ETapiInvalRequestMode, ecTapiInvalRequestMode) \
  X(ETapiInvalTerminalID, ecTapiInvalTerminalID) \
  X(ETapiInvalTerminalMode, ecTapiInvalTerminalMode) \
  X(ETapiInvalTimeout, ecTapiInvalTimeout) \
  X(ETapiInvalTone, ecTapiInvalTone) \
  X(ETapiInvalToneList, ecTapiInvalToneList) \
  X(ETapiInvalToneMode, ecTapiInvalToneMode) \
  X(ETapiInvalTransferMode, ecTapiInvalTransferMode) \
  X(ETapiLineMapperFailed, ecTapiLineMapperFailed) \
  X(ETapiNoConference, ecTapiNoConference) \
  X(ETapiNoDevice, ecTapiNoDevice) \
  X(ETapiNoDriver, ecTapiNoDriver) \
  X(ETapiNoMem, ecTapiNoMem) \
  X(ETapiNoRequest, ecTapiNoRequest) \
  X(ETapiNotOwner, ecTapiNotOwner) \
  X(ETapiNotRegistered, ecTapiNotRegistered) \
  X(ETapiOperationFailed, ecTapiOperationFailed) \
  X(ETapiOperationUnavail, ecTapiOperationUnavail) \
  X(ETapiRateUnavail, ecTapiRateUnavail) \
  X(ETapiResourceUnavail, ecTapiResourceUnavail) \
  X(ETapiRequestOverrun, ecTapiRequestOverrun) \
  X(ETapiStructureTooSmall, ecTapiStructureTooSmall) \
  X(ETapiTargetNotFound, ecTapiTargetNotFound) \
  X(ETapiTargetSelf, ecTapiTargetSelf) \
  X(ETapiUninitialized, ecTapiUninitialized) \
  X(ETapiUserUserInfoTooBig, ecTapiUserUserInfoTooBig) \
  X(ETapiReinit, ecTapiReinit) \
  X(ETapiAddressBlocked, ecTapiAddressBlocked) \
  X(ETapiBillingRejected, ecTapiBillingRejected) \
  X(ETapiInvalFeature, ecTapiInvalFeature) \
  X(ETapiNoMultipleInstance, ecTapiNoMultipleInstance) \
  X(ETapiBusy, ecTapiBusy) \
  X(ETapiNotSet, ecTapiNotSet) \
  X(ETapiNoSelect, ecTapiNoSelect) \
  X(ETapiLoadFail, ecTapiLoadFail) \
  X(ETapiGetAddrFail, ecTapiGetAddrFail) \
  X(ETapiVoiceNotSupported, ecTapiVoiceNotSupported) \
  X(ETapiWaveFail, ecTapiWaveFail) \
  X(ETapiTranslateFail, ecTapiTranslateFail)

#define PORTS_DECLARE_LEAF(Name, Branch, Code) PORTS_LINK_EXCEPTION(Name, Branch)
#define PORTS_DECLARE_TAPI_LEAF(Name, Code) PORTS_LINK_EXCEPTION(Name, ETapi)
PORTS_LINK_LEAVES(PORTS_DECLARE_LEAF)
PORTS_TAPI_LEAVES(PORTS_DECLARE_TAPI_LEAF)
PORTS_LINK_EXCEPTION(EInvalidProperty, EPacket)  // no code maps to it
#undef PORTS_DECLARE_LEAF
#undef PORTS_DECLARE_TAPI_LEAF

// True when the code has a class of its own in the tree.
bool HasLinkExceptionClass(int32_t code);

// Raises the code's class created from the code, or ELinkException from the
// code when it has none.
[[noreturn]] void RaiseLinkException(int32_t code);

// A code >= 0 is returned, and every code while the owner is being loaded.
// Otherwise raises: the code's class; from ecGeneralFailure up to
// ecFileNotFound (the platform's file and device numbers) the platform's
// out-of-memory error for ecOutOfMemory, its input/output error for the others
// (error number = the code's absolute value); any other code ELinkException
// "Link exception".
int32_t CheckResultCode(plat::Component* owner, int32_t code);

}  // namespace ports
