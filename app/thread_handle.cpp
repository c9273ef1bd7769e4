// Creation, wiring and start of the three worker threads. The workers live in the GUI thread, so
// the window's signals run their slots directly and their own signals arrive queued.
#include "mainwindow.h"
#include "recv_img_handle.h"
#include "user_management_handle.h"
#include "uvc_stream_handle.h"

void MainWindow::InitThreadHandle() {
    m_uvc_streaming = new CUvcStreaming(this);
    connect(this, &MainWindow::NotifyUvcStreaming, m_uvc_streaming,
            &CUvcStreaming::SlotSetStreaming);
    connect(this, &MainWindow::NotifyUvcCtrlVcm, m_uvc_streaming, &CUvcStreaming::SlotCtrlVcm);
    connect(m_uvc_streaming, &CUvcStreaming::NotifyDevVersion, this, &MainWindow::SlotShowVersion);
    connect(m_uvc_streaming, &CUvcStreaming::NotifyOnlineState, this, &MainWindow::SlotShowOnline);
    connect(m_uvc_streaming, &CUvcStreaming::NotifyDistance, this, &MainWindow::SlotShowDistance);
    m_uvc_streaming->start(QThread::InheritPriority);

    m_img_handle = new CImgHandle(this);
    connect(m_img_handle, &CImgHandle::NotifyShowBackground, this, &MainWindow::SlotShowMiniImg);
    connect(m_img_handle, &CImgHandle::NotifyShowIris, this, &MainWindow::SlotShowIrisImg);
    connect(this, &MainWindow::NotifySaveIris, m_img_handle, &CImgHandle::SlotSetSaveState);
    m_img_handle->start(QThread::InheritPriority);

    m_user_handle = new CUserManagementHandle(this);
    connect(this, &MainWindow::NotifyOpType, m_user_handle, &CUserManagementHandle::SlotSetOpType);
    connect(m_user_handle, &CUserManagementHandle::NotifyOpRtn, this, &MainWindow::SlotOpRtn);
    m_user_handle->start(QThread::InheritPriority);
}
